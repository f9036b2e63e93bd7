/*
 * Accepts a signature only if its verified trusted comment names the offered version and this
 * platform. The parsed signature is handed back so that the package itself can be checked with
 * verify later.
 */
#include "updater/release_signature.hpp"

#include "updater/manifest.hpp"

namespace orvane::updater {

std::string release_comment(std::string_view version) {
    std::string comment = "orvane ";
    comment += version;
    comment += ' ';
    comment += platform_key;
    return comment;
}

core::Result<Signature> check_release_signature(const PublicKey& key,
                                                std::string_view signature_base64,
                                                std::string_view version) {
    auto signature = parse_signature(signature_base64);
    if (!signature.ok()) return core::fail(signature.error());
    if (auto verified = verify_trusted_comment(key, signature.value()); !verified.ok())
        return core::fail(verified.error());
    const std::string expected = release_comment(version);
    // Compared after verification and byte for byte, so `version` must be spelled as it was
    // signed: "v0.2.0" does not match "0.2.0".
    if (signature.value().trusted_comment != expected) {
        return core::fail("the package is not signed as release " + std::string(version) + " for " +
                          std::string(platform_key) + " (its trusted comment is \"" +
                          signature.value().trusted_comment + "\", expected \"" + expected + "\")");
    }
    return signature;
}

}  // namespace orvane::updater
