#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json/codec.hpp"

namespace orvane::active_window {

// The foreground window as the probe sees it; every member may be absent.
struct ActiveWindowInfo {
    std::optional<std::string> bundle_id;
    std::optional<std::string> app_name;
    std::optional<std::string> url;  // the page shown, when the application is a browser
    bool operator==(const ActiveWindowInfo&) const = default;
};

// An application the user can pick as a trigger.
struct InstalledApp {
    std::string bundle_identifier;  // trimmed, never empty
    std::string name;               // trimmed, never empty
    std::optional<std::string> icon_path;
    bool operator==(const InstalledApp&) const = default;
};

}  // namespace orvane::active_window

namespace orvane::core::json {

// Both are written only.
template <>
struct Codec<active_window::ActiveWindowInfo> {
    static nlohmann::ordered_json write(const active_window::ActiveWindowInfo& w);
};
template <>
struct Codec<active_window::InstalledApp> {
    static nlohmann::ordered_json write(const active_window::InstalledApp& a);
};

}  // namespace orvane::core::json
