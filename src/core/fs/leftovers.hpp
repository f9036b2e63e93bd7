#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <filesystem>

namespace orvane::core::fs {

// Whether this process holds the data folder's single-instance guard, which
// start-up knows and hands to every store it loads. Only a holder can be sure
// that no other instance is in the middle of a save.
enum class DataFolderGuard { Held, NotHeld };

// How old a leftover must be before a process without the guard removes it:
// older than any save still running elsewhere.
inline constexpr std::chrono::seconds kUnguardedLeftoverAge{60};

// Removes the temporary files that saves of `file` interrupted by a crash left
// in its folder (".<name>.<16 hex digits>.tmp", see atomic_write): all of them
// with the guard held, else only those last changed more than
// kUnguardedLeftoverAge before `now`. Only regular files are removed. Logs
// INFO "Removed leftover temporary file: {}" per file, WARN "Failed to remove
// leftover temporary file {}: {}" when one cannot be removed.
void remove_leftovers(spdlog::logger& log, const std::filesystem::path& file, DataFolderGuard guard,
                      std::chrono::system_clock::time_point now);

}  // namespace orvane::core::fs
