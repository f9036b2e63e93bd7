/*
 * Writes a file by way of a randomly named sibling that is renamed over the target, and recognises
 * the names of such siblings. The order of write, fsync, close and rename matters: the new name
 * must not point at contents that have not reached the disk.
 */
#include "core/fs/atomic_write.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

std::uint64_t random_suffix() {
    // One engine for each thread, so concurrent saves need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

void sync_dir(const std::filesystem::path& dir) {
    // Makes the rename itself durable; a failure here does not undo the write.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::size_t kSuffixDigits = 16;

}  // namespace

bool is_atomic_write_temp(std::string_view entry, std::string_view file_name) {
    constexpr std::string_view tail = ".tmp";
    // For "a.json" the length must be 1 + 6 + 1 + 16 + 4 = 28. Checking it first keeps the cuts
    // below within bounds.
    if (entry.size() != 1 + file_name.size() + 1 + kSuffixDigits + tail.size()) return false;
    if (entry.front() != '.' || entry.substr(1, file_name.size()) != file_name) return false;
    entry.remove_prefix(1 + file_name.size());
    if (entry.front() != '.' || !entry.ends_with(tail)) return false;
    const auto digits = entry.substr(1, kSuffixDigits);
    for (char c : digits) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

core::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string name = path.filename().string();

    std::filesystem::path temp;
    Fd file;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Zero-padded to 16 digits, so 255 gives "00000000000000ff"; is_atomic_write_temp relies
        // on the fixed width.
        temp = dir / fmt::format(".{}.{:0{}x}.tmp", name, random_suffix(), kSuffixDigits);
        // O_EXCL refuses a name that exists, and only that error is worth another random name.
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd >= 0) break;
        if (errno != EEXIST) return core::fail(os_error_text(errno));
    }
    if (file.fd < 0) return core::fail(os_error_text(EEXIST));

    // err keeps the first failure and skips the steps after it.
    int err = write_all(file.fd, bytes);
    if (err == 0 && ::fsync(file.fd) != 0) err = errno;
    // Released before the close, or the destructor would close the same number again, perhaps by
    // then another file's.
    if (err == 0 && ::close(file.release()) != 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return core::fail(os_error_text(err));
    }
    sync_dir(dir);
    return {};
}

}  // namespace orvane::core::fs
