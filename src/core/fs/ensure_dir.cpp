#include "core/fs/ensure_dir.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the folder itself first and walks up only when a parent is missing, so
// the error is the one about the deepest folder that could not be made.
int make_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return 0;
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    int err = errno;
    if (err == EEXIST && is_dir(dir)) return 0;
    if (err != ENOENT) return err;
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return err;
    if (const int parent_err = make_dirs(parent); parent_err != 0) return parent_err;
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    err = errno;
    if (err == EEXIST && is_dir(dir)) return 0;  // made by someone else meanwhile
    return err;
}

}  // namespace

core::Result<void> ensure_dir(const std::filesystem::path& dir) {
    auto target = dir;
    while (!target.empty() && target.filename().empty() && target.has_parent_path() &&
           target.parent_path() != target)
        target = target.parent_path();  // drop trailing separators
    if (const int err = make_dirs(target); err != 0) return core::fail(os_error_text(err));
    return {};
}

}  // namespace orvane::core::fs
