#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace orvane::core::fs {

// Moves a file the program could not use out of a save's way, so that the
// user can still put it back: renames `path` to "<name>.unreadable-<UTC time>"
// in the same folder ("history.json.unreadable-20260105T093000Z"), with "-2",
// "-3", ... appended when that name is taken. Nothing is ever replaced, and
// the file keeps its bytes, owner and mode. Answers the new path, or nullopt
// when nothing is at `path`. Error = the OS error text.
core::Result<std::optional<std::filesystem::path>> keep_aside(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now);

}  // namespace orvane::core::fs
