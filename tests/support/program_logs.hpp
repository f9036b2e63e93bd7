#pragma once

// What the program under test logged: its log folder is <data>/logs, one file
// a day.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.hpp"

namespace orvane::testing {

// The program's data folder on the private desktop of a suite
// (support/desktop-session sets XDG_DATA_HOME).
inline std::filesystem::path session_data_dir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::filesystem::path(data ? data : "/nonexistent") / "orvane";
}

// Every log file under `data_dir`/logs, one after another; empty when there
// is none yet.
inline std::string read_program_logs(const std::filesystem::path& data_dir) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir / "logs", ec))
        all += read_file(entry.path());
    return all;
}

}  // namespace orvane::testing
