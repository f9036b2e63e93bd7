#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <string>
#include <string_view>

namespace orvane::core::logging {

// One log line, newline included, without colours, thread ids or source location:
// "2026-12-15T22:23:16.123456Z  WARN orvane::bootstrap::app: message\n".
std::string format_line(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                        std::string_view target, std::string_view message);

// The level as the line shows it, right-aligned to five characters (" WARN").
std::string_view level_text(spdlog::level::level_enum level);

}  // namespace orvane::core::logging
