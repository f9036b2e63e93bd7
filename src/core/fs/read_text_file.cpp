/*
 * Reads the file in pieces and checks the encoding once over the whole text, so a character split
 * between two reads does no harm.
 */
#include "core/fs/read_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/os_error.hpp"
#include "core/unicode.hpp"

namespace orvane::core::fs {

ReadResult read_text_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {ReadStatus::Absent, {}, {}};

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {ReadStatus::Error, {}, os_error_text(errno)};
    std::string text;
    // The size only saves reallocations; the loop reads to the end even when the file has grown
    // since stat.
    if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, as close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            return {ReadStatus::Error, {}, os_error_text(err)};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!unicode::is_valid_utf8(text))
        return {ReadStatus::Error, {}, "stream did not contain valid UTF-8"};
    return {ReadStatus::Ok, std::move(text), {}};
}

}  // namespace orvane::core::fs
