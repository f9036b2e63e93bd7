#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/content_policy.hpp"
#include "platform/embedded_assets.hpp"

namespace orvane::platform {

// One answer of the app protocol.
struct ServedAsset {
    bool found = false;
    std::string path;  // the table path that was served ("/index.html")
    std::string bytes;
    std::string content_type;
    // The completed Content-Security-Policy, for .html files only.
    std::optional<std::string> content_policy;
};

// Serves the embedded web user interface under the app origin: the lookup with
// its fallbacks to index.html, unpacking, content types and, for every HTML
// page, the policy completed with fresh nonces and the script hashes.
class AppProtocol {
  public:
    AppProtocol(const EmbeddedAssetSet& assets, std::string_view configured_policy,
                NonceSource nonce = os_random_nonce);

    // `request_path` is the URL's path as it came ("/", "/assets/x.js", "").
    ServedAsset serve(std::string_view request_path) const;

  private:
    const EmbeddedAssetSet& assets_;
    ContentPolicy policy_;
    NonceSource nonce_;
};

// Percent-decodes a URL path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Percent-decodes text byte for byte (a file path: no repair).
std::string percent_decode_bytes(std::string_view text);

// Unpacks Brotli bytes of a known size; nullopt when they do not unpack.
std::optional<std::string> brotli_unpack(const EmbeddedAsset& asset);

}  // namespace orvane::platform
