/*
 * Builds the text of a log line from a time point, level, target and message, using UTC calendar
 * arithmetic alone, so the machine's time zone has no effect.
 */
#include "core/logging/line_format.hpp"

#include <fmt/format.h>

namespace orvane::core::logging {

std::string_view level_text(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return " INFO";
        case spdlog::level::warn:
            return " WARN";
        // A level without its own case, off included, also ends up here.
        default:
            return "ERROR";  // err and critical
    }
}

std::string format_line(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                        std::string_view target, std::string_view message) {
    using namespace std::chrono;
    // Flooring rounds towards the past, so times before 1970 work too: half a second before the
    // epoch gives 1969-12-31 and 23:59:59.500000.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<microseconds>(time - day)};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}\n", int(date.year()),
                       unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count(),
                       level_text(level), target, message);
}

}  // namespace orvane::core::logging
