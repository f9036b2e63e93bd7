#include "core/fs/keep_aside.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

// Names tried before giving up; only a folder full of earlier copies from the
// same second gets that far.
constexpr int kMaxAttempts = 100;

std::string utc_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Renames without replacing an existing name: 0, or the errno (EEXIST when
// the name is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link cannot replace a name either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

}  // namespace

core::Result<std::optional<std::filesystem::path>> keep_aside(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
    const std::string base = path.filename().string() + ".unreadable-" + utc_stamp(now);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const auto aside =
            path.parent_path() / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
        const int err = rename_no_replace(path, aside);
        if (err == 0) return std::optional<std::filesystem::path>(aside);
        if (err == ENOENT) {
            // The folder of `aside` is that of `path`: it is the file that is gone.
            return std::optional<std::filesystem::path>();
        }
        if (err != EEXIST) return core::fail(os_error_text(err));
    }
    return core::fail(os_error_text(EEXIST));
}

}  // namespace orvane::core::fs
