#include "core/fs/link_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

}  // namespace

core::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Nothing there (yet): a save creates this very name.
            if (errno == ENOENT) return current;
            return core::fail(os_error_text(errno));
        }
        if (!S_ISLNK(st.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return core::fail(os_error_text(errno));
        if (static_cast<std::size_t>(n) == target.size())
            return core::fail(os_error_text(ENAMETOOLONG));
        target.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return core::fail(os_error_text(ELOOP));
}

}  // namespace orvane::core::fs
