/*
 * Answers a request path with an unpacked embedded asset. serve decodes the path, searches the
 * asset table, tries fallback names, unpacks the match and, for HTML, completes the policy that
 * the constructor parsed once. A failed lookup and a failed unpacking both end as a result with
 * found still false.
 */
#include "platform/app_protocol.hpp"

#include <brotli/decode.h>

#include "core/json/utf8.hpp"
#include "core/logging/logging.hpp"

namespace orvane::platform {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::app_protocol");
    return logger;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string percent_decode_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has size 3, so 0 + 2 < 3 holds and 4 * 16 +
        // 1 gives "A". A cut-off "%4" or a non-hex "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

std::string percent_decode_lossy(std::string_view text) {
    const std::string bytes = percent_decode_bytes(text);
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        const std::size_t n = core::json::detail::utf8_sequence_length(p + i, bytes.size() - i);
        // Length 0 means no valid sequence starts here. One byte is replaced and the scan resumes
        // at the next, so valid text after a bad byte survives.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::optional<std::string> brotli_unpack(const EmbeddedAsset& asset) {
    // The buffer has exactly the recorded unpacked size. A longer stream makes the decoder fail,
    // and a shorter one is caught by comparing size afterwards.
    std::string out(asset.size, '\0');
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                                &size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
    return out;
}

// The asset set is held by reference and must outlive this object.
AppProtocol::AppProtocol(const EmbeddedAssetSet& assets, std::string_view configured_policy,
                         NonceSource nonce)
    : assets_(assets), policy_(parse_content_policy(configured_policy)), nonce_(std::move(nonce)) {}

ServedAsset AppProtocol::serve(std::string_view request_path) const {
    std::string_view raw = request_path;
    // The slash goes before decoding, so an encoded "%2F" at the end stays. "/" becomes empty here
    // and is then served as index.html.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode_lossy(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    const EmbeddedAsset* asset = assets_.find("/" + path);
    std::string served = path;
    if (!asset) {
        // For "/docs/" the lookups are "/docs", "/docs.html", "/docs/index.html" and
        // "/index.html". The last one means that an unknown path still gets the start page, with
        // found true, whenever the table has that page.
        for (const std::string& candidate :
             {path + ".html", path + "/index.html", std::string("index.html")}) {
            log()->debug("Asset `{}` not found; fallback to {}", path, candidate);
            asset = assets_.find("/" + candidate);
            if (asset) {
                served = candidate;
                break;
            }
        }
    }
    ServedAsset out;
    if (!asset) {
        log()->error("asset not found: {}", path);
        return out;
    }
    auto bytes = brotli_unpack(*asset);
    if (!bytes) {
        log()->error("asset not found: {}", path);
        return out;
    }
    out.found = true;
    out.path = std::string(asset->path);
    out.content_type = std::string(asset->content_type);
    out.bytes = std::move(*bytes);
    // The name that matched decides, not the requested one: "/docs" answered by "docs.html" needs
    // a policy too.
    if (ends_with(served, ".html")) {
        // A local list, since the hashes for this page are appended to the shared ones and must
        // not carry over to other pages.
        std::vector<std::string_view> hashes = assets_.script_hashes;
        for (const auto& page : assets_.page_script_hashes) {
            if (page.path == asset->path)
                hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
        }
        out.content_policy = complete_content_policy(policy_, out.bytes, hashes, nonce_);
    }
    return out;
}

}  // namespace orvane::platform
