#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "active_window/active_window_records.hpp"

typedef void* plist_t;

namespace orvane::active_window {

// Application bundles (".app" folders with Contents/Info.plist) in
// /Applications, /System/Applications and $HOME/Applications, sorted by
// name in byte order. Never fails: whatever cannot be read is skipped.
std::vector<InstalledApp> scan_installed_apps();

// The bundle's icon file in Contents/Resources, from the property list's
// icon keys or else the first .icns/.png file there.
std::optional<std::string> find_bundle_icon(const std::filesystem::path& bundle, plist_t info);

}  // namespace orvane::active_window
