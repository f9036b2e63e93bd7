#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::core {

// Whole seconds since the Unix epoch; 0 when the system clock lies before 1970.
inline std::uint64_t unix_now_secs() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Whole seconds since the Unix epoch, negative before 1970.
inline std::int64_t unix_now_secs_signed() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace orvane::core
