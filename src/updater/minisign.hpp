#pragma once

// minisign public keys and signatures, verified with libsodium. A signature
// file holds an untrusted comment, the signature line (algorithm, key id,
// Ed25519 signature), the trusted comment and the global signature over the
// signature and the trusted comment. Two algorithms exist: "ED" signs the
// BLAKE2b-512 hash of the file (what the minisign tool writes by default) and
// "Ed" signs the whole file (its legacy form). Nothing else is accepted.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Prehashed, Legacy };

struct Signature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key from the base64 text of the two-line public-key file (or from the
// key line itself).
core::Result<PublicKey> parse_public_key(std::string_view base64_text);
// The signature from the base64 text of the whole signature file.
core::Result<Signature> parse_signature(std::string_view base64_text);

using Blake2b512 = std::array<std::uint8_t, 64>;

// Checks the key id and the global signature, which covers the file's
// signature together with the trusted comment: with these two the trusted
// comment is known to come from the key's owner, before the file is at hand.
core::Result<void> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Checks the key id, the trusted comment's global signature and the file's
// signature. `hash` is the BLAKE2b-512 of the file; `whole_file` is needed
// only by the legacy algorithm (empty span otherwise is fine).
core::Result<void> verify(const PublicKey& key, const Signature& signature, const Blake2b512& hash,
                          std::span<const std::uint8_t> whole_file);

// Hex of a key id, as minisign prints it (high byte first).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace orvane::updater
