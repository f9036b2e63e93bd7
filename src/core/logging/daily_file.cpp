/*
 * Collects log lines in memory and appends them to a file named after the UTC day. Each incoming
 * line checks the clock first, and a change of day empties the buffer into the old file before the
 * new one is opened. The buffer also goes out on flush, on reaching its limit and on destruction.
 * There is no lock here, so calls must come from one thread at a time, as they do from the
 * AsyncWriter thread.
 */
#include "core/logging/daily_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/ensure_dir.hpp"
#include "core/fs/os_error.hpp"
#include "core/text/escape.hpp"

namespace orvane::core::logging {

namespace {
// Reaching this many bytes makes write() empty the buffer without waiting for a flush.
constexpr std::size_t kBufferLimit = 64 * 1024;
}

std::string daily_file_name(std::chrono::system_clock::time_point time) {
    // system_clock counts from the Unix epoch in UTC, so flooring to days cuts at midnight UTC:
    // 23:59:59 still belongs to the old day.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time)};
    return fmt::format("orvane.log.{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()),
                       unsigned(date.day()));
}

DailyFileSink::DailyFileSink(std::filesystem::path dir, Clock clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

DailyFileSink::~DailyFileSink() {
    write_out();
    if (fd_ >= 0) ::close(fd_);
}

core::Result<std::unique_ptr<DailyFileSink>> DailyFileSink::open(const std::filesystem::path& dir,
                                                                 Clock clock) {
    if (auto made = fs::ensure_dir(dir); !made)
        return core::fail(fmt::format("Unable to create log folder {}: {}",
                                      text::debug_quoted(dir.native()), made.error()));
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DailyFileSink> sink(new DailyFileSink(dir, std::move(clock)));
    if (auto opened = sink->open_day(std::chrono::floor<std::chrono::days>(sink->clock_()));
        !opened)
        return core::fail(opened.error());
    return sink;
}

core::Result<void> DailyFileSink::open_day(std::chrono::sys_days day) {
    auto path = dir_ / daily_file_name(day);
    // O_APPEND keeps what an earlier run wrote, mode 0600 gives a new file to its owner alone, and
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return core::fail(fmt::format("Unable to open log file {}: {}",
                                      text::debug_quoted(path.native()), fs::os_error_text(errno)));
    // The old descriptor is closed only once the new one is open. A failure above leaves fd_, day_
    // and path_ as they were, which is what makes write() try again.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    line_open_ = false;
    day_ = day;
    path_ = std::move(path);
    return {};
}

void DailyFileSink::write(std::string_view line) {
    const auto day = std::chrono::floor<std::chrono::days>(clock_());
    if (day != day_) {
        // The buffered lines belong to the old day and must leave before open_day() replaces fd_.
        write_out();
        // When the new day's file cannot be opened the lines keep going to the
        // old one, and the next line tries again.
        (void)open_day(day);
    }
    buffer_.append(line);
    if (buffer_.size() >= kBufferLimit) write_out();
}

void DailyFileSink::flush() { write_out(); }

std::filesystem::path DailyFileSink::current_path() const { return path_; }

void DailyFileSink::write_out() {
    if (buffer_.empty() || fd_ < 0) {
        buffer_.clear();
        return;
    }
    // A line cut short by a full disk ends where the next write begins, so
    // that the next line starts on its own.
    if (line_open_) buffer_.insert(0, 1, '\n');
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        // write() may accept fewer bytes than asked, so the loop goes on from where it stopped;
        // EINTR means nothing was written and the call is repeated.
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // nowhere left to report it; the lines are lost
        }
        if (n == 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // p[-1] is the last byte that reached the file; if none did, the flag keeps its value. When
    // "abc\n" is cut after "ab" the flag becomes true, and a following "xyz\n" goes out as
    // "\nxyz\n".
    if (p != buffer_.data()) line_open_ = p[-1] != '\n';
    buffer_.clear();
}

}  // namespace orvane::core::logging
