#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/capabilities.hpp"
#include "platform/embedded_assets.hpp"

namespace orvane::platform {

// One window as the configuration describes it; sizes in logical pixels.
struct WindowConfig {
    std::string label;
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool visible = true;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    // Whether the window may take the keyboard focus (when shown, and on request).
    bool focus = true;
    bool drag_drop_enabled = true;
    bool devtools = true;
};

struct PackageInfo {
    std::string name;
    std::string version;  // semantic version text
    std::string authors;
    std::string description;
    std::string crate_name;
};

// A raw RGBA image, rows top to bottom, 8 bits per channel.
struct RgbaImage {
    std::span<const std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// Everything the desktop layer is started with; fixed when the program is
// built and unchanged while it runs.
struct AppContext {
    std::string product_name;
    std::string identifier;
    std::string version;
    std::vector<WindowConfig> windows;
    std::string content_policy;
    std::vector<std::string> asset_scope;
    nlohmann::json plugins;  // plugin configuration objects by plugin name
    PackageInfo package;
    RgbaImage default_window_icon;
    const EmbeddedAssetSet* assets = nullptr;
    std::shared_ptr<const RuntimeAuthority> authority;

    const WindowConfig* window(std::string_view label) const {
        for (const auto& w : windows) {
            if (w.label == label) return &w;
        }
        return nullptr;
    }
};

}  // namespace orvane::platform
