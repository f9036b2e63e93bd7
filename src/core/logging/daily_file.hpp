#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/logging/async_writer.hpp"
#include "core/result.hpp"

namespace orvane::core::logging {

// "orvane.log.2026-12-15": the file of the UTC day of `time`.
std::string daily_file_name(std::chrono::system_clock::time_point time);

// Appends lines to the file of the current UTC day in a folder; the first line
// written after midnight UTC starts the next day's file. Old files stay. A
// write the disk refuses loses its lines and nothing else: the program goes on,
// and the line after a cut one starts on a line of its own.
class DailyFileSink : public LineSink {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Creates the folder when missing and opens (appends to) today's file.
    static core::Result<std::unique_ptr<DailyFileSink>> open(
        const std::filesystem::path& dir,
        Clock clock = [] { return std::chrono::system_clock::now(); });
    ~DailyFileSink() override;

    void write(std::string_view line) override;
    void flush() override;
    std::filesystem::path current_path() const;

  private:
    DailyFileSink(std::filesystem::path dir, Clock clock);
    core::Result<void> open_day(std::chrono::sys_days day);
    void write_out();

    std::filesystem::path dir_;
    Clock clock_;
    std::chrono::sys_days day_{};
    std::filesystem::path path_;
    int fd_ = -1;
    std::string buffer_;
    // The file ends inside a line (a write that the disk cut short).
    bool line_open_ = false;
};

}  // namespace orvane::core::logging
