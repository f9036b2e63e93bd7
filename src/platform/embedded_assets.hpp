#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::platform {

// One file of the web user interface as the build packed it: Brotli-compressed
// bytes under its absolute path ("/index.html").
struct EmbeddedAsset {
    std::string_view path;
    std::span<const unsigned char> compressed;
    std::size_t size = 0;  // unpacked bytes
    std::string_view content_type;
};

// The inline-script hashes of one page ('sha256-...' sources).
struct PageScriptHashes {
    std::string_view path;
    std::vector<std::string_view> hashes;
};

// The packed web user interface: the files, the hashes of every script file
// (allowed on every page) and the hashes of each page's inline scripts. Built
// by the asset packer from the web build's output; read-only.
struct EmbeddedAssetSet {
    std::vector<EmbeddedAsset> assets;
    std::vector<std::string_view> script_hashes;
    std::vector<PageScriptHashes> page_script_hashes;

    const EmbeddedAsset* find(std::string_view path) const {
        for (const auto& asset : assets) {
            if (asset.path == path) return &asset;
        }
        return nullptr;
    }
};

}  // namespace orvane::platform
