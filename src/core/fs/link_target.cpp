/*
 * Walks a chain of symbolic links one lstat and readlink at a time, because the owner of each link
 * is needed and the end may not exist yet. follow() gathers the chain; link_target() hands out
 * just its end, while linked_file() also lets refusal() judge a chain with at least one link. A
 * refusal is not an error: the result is ok and its path is filled in, so callers must check
 * `refused` first.
 */
#include "core/fs/link_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

struct Chain {
    std::filesystem::path end;
    // Each link of the chain with its owner.
    std::vector<std::pair<std::filesystem::path, uid_t>> links;
    // While this is false, `end_stat` is all zero and says nothing about the end.
    bool end_exists = false;
    struct stat end_stat {};
};

core::Result<Chain> follow(const std::filesystem::path& path) {
    Chain chain;
    std::filesystem::path current = path;
    // The bound is inclusive: after 40 links, round 41 still examines the end. If that is a link
    // too, the result is ELOOP.
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Nothing there (yet): a save creates this very name.
            if (errno == ENOENT) {
                chain.end = current;
                return chain;
            }
            return core::fail(os_error_text(errno));
        }
        if (!S_ISLNK(st.st_mode)) {
            chain.end = current;
            chain.end_exists = true;
            chain.end_stat = st;
            return chain;
        }
        chain.links.emplace_back(current, st.st_uid);
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return core::fail(os_error_text(errno));
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        if (static_cast<std::size_t>(n) == target.size())
            return core::fail(os_error_text(ENAMETOOLONG));
        target.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(target);
        // A link /a/b to ../c gives /a/../c. The dots stay for the kernel to resolve, since /a may
        // itself be a link.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return core::fail(os_error_text(ELOOP));
}

// Gives the first reason found, or an empty string when the chain may be followed.
std::string refusal(const Chain& chain) {
    const uid_t me = ::geteuid();
    for (const auto& [link, owner] : chain.links) {
        if (owner != me) return "the link " + link.string() + " belongs to another user";
    }
    if (chain.end_exists) {
        if (!S_ISREG(chain.end_stat.st_mode))
            return "the link leads to " + chain.end.string() + ", which is not a regular file";
        if (chain.end_stat.st_uid != me)
            return "the link leads to " + chain.end.string() + ", which belongs to another user";
        return {};
    }
    // The end is still to be made, so its folder is judged instead; stat follows links, so a
    // linked folder counts by the owner of what it leads to.
    std::filesystem::path folder = chain.end.parent_path();
    if (folder.empty()) folder = ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "the link leads into " + folder.string() + ": " + os_error_text(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != me)
        return "the link leads into " + folder.string() + ", a folder of another user";
    return {};
}

}  // namespace

core::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
    auto chain = follow(path);
    if (!chain.ok()) return core::fail(chain.error());
    return std::move(chain.value().end);
}

core::Result<LinkedFile> linked_file(const std::filesystem::path& path) {
    auto chain = follow(path);
    if (!chain.ok()) return core::fail(chain.error());
    LinkedFile file;
    file.through_link = !chain.value().links.empty();
    if (file.through_link) file.refused = refusal(chain.value());
    file.path = std::move(chain.value().end);
    return file;
}

}  // namespace orvane::core::fs
