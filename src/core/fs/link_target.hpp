#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace orvane::core::fs {

// The file that a save of `path` must replace so that a symbolic link there
// keeps working: `path` itself when it is not a link, else the end of the
// chain of links it starts (a relative target counts from the link's folder).
// A link whose target does not exist gives that target. Only the last
// component is followed; linked folders above it need no care, since a rename
// inside them works as it does anywhere.
// Error = the OS error text (a loop: "Too many levels of symbolic links (os error 40)").
core::Result<std::filesystem::path> link_target(const std::filesystem::path& path);

}  // namespace orvane::core::fs
