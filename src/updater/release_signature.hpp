#pragma once

// What binds a package to the release the manifest says it is. The manifest
// itself is not signed, so its `version` alone proves nothing: a manifest
// claiming a new version could point at any older package signed with the
// release key. Every release is therefore signed with the trusted comment
//   orvane <version> <platform>          e.g. "orvane 0.2.0 linux-x86_64"
// which the signature's global signature covers, and an update is accepted
// only when that comment names exactly the version the manifest offers.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/minisign.hpp"

namespace orvane::updater {

// The trusted comment a release of `version` for this platform is signed with.
std::string release_comment(std::string_view version);

// The parsed signature, when `signature_base64` (the whole signature file) is
// made with `key` and its trusted comment is release_comment(version). Only
// the comment is checked here; the package's own signature needs the package.
core::Result<Signature> check_release_signature(const PublicKey& key,
                                                std::string_view signature_base64,
                                                std::string_view version);

}  // namespace orvane::updater
