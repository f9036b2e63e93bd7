/*
 * Picks the data folder: XDG_DATA_HOME, then the home folder, then the working directory. data_dir
 * gathers the values and data_dir_from decides from them alone; neither creates the folder.
 */
#include "core/fs/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvane::core::fs {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no figure, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    // pw_dir points into the buffer, so it is copied before that goes away.
    return std::string(found->pw_dir);
}

}  // namespace

std::filesystem::path data_dir_from(const std::optional<std::string>& xdg_data_home,
                                    const std::optional<std::string>& home) {
    // A relative value such as "data" is ignored; with home "/home/u" the result is then
    // "/home/u/.local/share/orvane".
    if (xdg_data_home && !xdg_data_home->empty() &&
        std::filesystem::path(*xdg_data_home).is_absolute())
        return std::filesystem::path(*xdg_data_home) / "orvane";
    if (home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share" / "orvane";
    return std::filesystem::path(".") / "orvane";
}

std::filesystem::path data_dir() {
    auto home = env("HOME");
    if (!home) home = passwd_home();
    return data_dir_from(env("XDG_DATA_HOME"), home);
}

}  // namespace orvane::core::fs
