#pragma once

#include <spdlog/common.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::core::logging {

// For tests: while alive, records every log line of every target and level,
// whatever the filter says. Several may be alive at once (each sees every line).
class CaptureLog {
  public:
    struct Line {
        spdlog::level::level_enum level;
        std::string target;
        std::string message;
    };

    CaptureLog();
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    std::vector<Line> lines() const;
    bool contains(spdlog::level::level_enum level, std::string_view message_substring) const;
    std::size_t count(spdlog::level::level_enum level, std::string_view message_substring) const;
    void clear();

    struct Store;

  private:
    std::shared_ptr<Store> store_;
};

}  // namespace orvane::core::logging
