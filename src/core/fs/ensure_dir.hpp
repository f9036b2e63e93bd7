#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace orvane::core::fs {

// Creates the folder with its missing parents; what it creates gets mode 0700.
// An existing folder is fine. Error = the OS error text.
core::Result<void> ensure_dir(const std::filesystem::path& dir);

}  // namespace orvane::core::fs
