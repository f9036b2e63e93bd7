/*
 * Decodes minisign keys and signatures and checks them with libsodium. A text is base64-decoded as
 * a whole, split into lines, and its key or signature line is decoded once more into fixed-size
 * fields. Verification starts with the key id, goes on to the global signature over the trusted
 * comment, and ends with the signature of the package. Each public parsing or checking step calls
 * sodium_init itself, which may be repeated, so callers need no set-up order.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace orvane::updater {
namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";

// Whitespace is skipped, but any other character outside the alphabet gives nullopt.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // An upper bound for the decoded size: 56 characters give room for 45 bytes, of which a key
    // line fills 42. The vector is cut to the real length afterwards.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing `end` with the end of the text is what rejects trailing garbage.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, but empty lines in between are kept and count as positions.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto at = text.find('\n');
        auto line = text.substr(0, at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

core::Result<PublicKey> key_from_line(std::string_view line) {
    const auto bytes = from_base64(line);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, which gives the offsets 2
    // and 10 below.
    if (!bytes || bytes->size() != 42) return core::fail("the public key is not a minisign key");
    // Keys carry "Ed" even when the signatures made with them are "ED", so this mark does not
    // select how a package is verified.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return core::fail("the public key uses an unsupported algorithm");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

}  // namespace

// Walks the bytes from last to first, so an id stored as 01 02 ... 08 reads "0807060504030201".
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Stored little-endian; shown the way minisign writes it.
    for (std::size_t i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

core::Result<PublicKey> parse_public_key(std::string_view base64_text) {
    if (sodium_init() < 0) return core::fail("the signature library could not start");
    // The bare key line is itself base64 of 42 bytes.
    if (auto direct = key_from_line(base64_text); direct.ok()) return direct;
    // The same text is now taken as a whole key file. The error of the first attempt is dropped.
    const auto file = from_base64(base64_text);
    if (!file) return core::fail("the public key is not valid base64");
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    if (lines.size() < 2) return core::fail("the public key is not a minisign key");
    return key_from_line(lines[1]);
}

core::Result<Signature> parse_signature(std::string_view base64_text) {
    if (sodium_init() < 0) return core::fail("the signature library could not start");
    const auto file = from_base64(base64_text);
    if (!file) return core::fail("the signature is not valid base64");
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    // Four lines are needed: untrusted comment, signature, trusted comment, global signature.
    // Further lines are ignored.
    if (lines.size() < 4 || lines[2].substr(0, trusted_prefix.size()) != trusted_prefix)
        return core::fail("the signature is not a minisign signature");
    const auto sig = from_base64(lines[1]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (!sig || sig->size() != 74) return core::fail("the signature is not a minisign signature");
    Signature out;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
        out.algorithm = SignatureAlgorithm::Prehashed;
    } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
        out.algorithm = SignatureAlgorithm::Legacy;
    } else {
        return core::fail("the signature uses an unsupported algorithm");
    }
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    // The prefix is cut off because the global signature covers only the text behind it.
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    const auto global = from_base64(lines[3]);
    if (!global || global->size() != 64)
        return core::fail("the signature is not a minisign signature");
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

core::Result<void> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
    if (sodium_init() < 0) return core::fail("the signature library could not start");
    // Compared before any cryptography so that a different key gets a message naming both ids
    // instead of a plain verification failure.
    if (signature.key_id != key.key_id) {
        return core::fail("the package was signed with another key (key id " +
                          key_id_text(signature.key_id) + ", expected " + key_id_text(key.key_id) +
                          ")");
    }
    // The trusted comment is covered by the global signature, together with
    // the file's signature it travels with.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    // The order matters: the 64 signature bytes first, then the comment without a newline. A
    // comment of 25 characters gives a message of 89 bytes.
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return core::fail("the signature's trusted comment does not verify");
    }
    return {};
}

core::Result<void> verify(const PublicKey& key, const Signature& signature, const Blake2b512& hash,
                          std::span<const std::uint8_t> whole_file) {
    // Repeats the comment check, so a caller that skipped it still gets all checks here.
    if (auto comment = verify_trusted_comment(key, signature); !comment.ok()) return comment;
    // The algorithm named in the signature picks the message: the 64 hash bytes for Prehashed, the
    // file's contents for Legacy. The other argument is not read.
    const bool good =
        signature.algorithm == SignatureAlgorithm::Prehashed
            ? crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.key.data()) == 0
            : crypto_sign_verify_detached(signature.signature.data(), whole_file.data(),
                                          whole_file.size(), key.key.data()) == 0;
    if (!good) return core::fail("the package's signature does not verify");
    return {};
}

}  // namespace orvane::updater
