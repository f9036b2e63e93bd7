#pragma once

#include <filesystem>
#include <string>

namespace orvane::core::fs {

// The path as a quoted string for log lines and messages: in double quotes,
// with `\` and `"` escaped (control characters as \t, \r, \n, \0 or \u{..}).
std::string debug_quoted(const std::filesystem::path& path);

}  // namespace orvane::core::fs
