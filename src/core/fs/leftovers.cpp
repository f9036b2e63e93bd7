/*
 * Clears temporary files beside a store's file: the folder is listed first, then the matching
 * names are examined and unlinked one by one. A folder that cannot be opened gives no names and a
 * failed unlink is only logged, so the caller gets no error from either.
 */
#include "core/fs/leftovers.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/fs/atomic_write.hpp"
#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

std::chrono::system_clock::time_point modified(const struct stat& st) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The names in `dir` that a save of `file_name` would use for its temporary file.
std::vector<std::string> temp_names(const std::filesystem::path& dir, std::string_view file_name) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;  // no folder, no leftovers; a save reports its own fault
    while (const dirent* e = ::readdir(d)) {
        if (is_atomic_write_temp(e->d_name, file_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

}  // namespace

void remove_leftovers(spdlog::logger& log, const std::filesystem::path& file, DataFolderGuard guard,
                      std::chrono::system_clock::time_point now) {
    std::filesystem::path dir = file.parent_path();
    // A bare file name has an empty parent path, which opendir cannot open.
    if (dir.empty()) dir = ".";
    for (const auto& name : temp_names(dir, file.filename().string())) {
        const auto path = dir / name;
        struct stat st {};
        // lstat examines the name itself, so a symbolic link with a matching name is skipped, not
        // followed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Without the guard, an age of exactly 60 seconds still keeps the file; so does a
        // modification time later than `now`, which gives a negative age.
        if (guard == DataFolderGuard::NotHeld && now - modified(st) <= kUnguardedLeftoverAge)
            continue;
        if (::unlink(path.c_str()) == 0) {
            log.info("Removed leftover temporary file: {}", path.string());
        } else if (errno != ENOENT) {
            log.warn("Failed to remove leftover temporary file {}: {}", path.string(),
                     os_error_text(errno));
        }
    }
}

}  // namespace orvane::core::fs
