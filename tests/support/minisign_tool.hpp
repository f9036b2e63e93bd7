#pragma once

// Signing keys and signatures made at test time by the minisign tool itself,
// so what the updater verifies is what that tool writes.

#include <filesystem>
#include <string>

namespace orvane::testing {

struct MinisignKey {
    std::filesystem::path public_key;  // the two-line key file
    std::filesystem::path secret_key;  // unencrypted
    // base64 of the public-key file: the updater's `pubkey` setting.
    std::string pubkey_setting() const;
    // The key id as minisign prints it (16 hex digits).
    std::string key_id() const;

    // A fresh key pair in `dir` named `name`. Throws when the tool fails.
    static MinisignKey create(const std::filesystem::path& dir, const std::string& name);
};

// Signs `file` and answers the signature file's text (prehashed unless
// `legacy`).
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy = false);

std::string base64(const std::string& bytes);

}  // namespace orvane::testing
