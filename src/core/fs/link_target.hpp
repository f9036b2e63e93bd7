#pragma once

#include <filesystem>
#include <string>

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

// Where a store may read and write `path`. A link is followed only when every
// link of the chain and its end belong to this process's user and the end is
// a regular file, or a missing name in a folder of this user: a link placed
// by someone else, or leading to another user's file, a device or a folder,
// would have a save rename and replace a file that is not the program's.
struct LinkedFile {
    std::filesystem::path path;  // the name to read and replace
    bool through_link = false;   // `path` is the end of a chain of links
    std::string refused;         // non-empty: why the link is not followed
};
// Error = the OS error text, as link_target.
core::Result<LinkedFile> linked_file(const std::filesystem::path& path);

}  // namespace orvane::core::fs
