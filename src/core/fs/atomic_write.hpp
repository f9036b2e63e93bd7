#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace orvane::core::fs {

// Replaces the file's contents all at once: the bytes go to a temporary file
// (mode 0600) in the same folder, which is synced and renamed over the path, so a
// reader sees either the old or the new contents, never a part. A failure leaves
// the old file as it was. The parent folder must exist.
// Error = the OS error text, e.g. "Permission denied (os error 13)".
core::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Whether `entry` is the name of a temporary file that atomic_write makes for a
// file named `file_name`: ".<file_name>.<16 hex digits>.tmp". A process killed
// during a save leaves such a file behind.
bool is_atomic_write_temp(std::string_view entry, std::string_view file_name);

}  // namespace orvane::core::fs
