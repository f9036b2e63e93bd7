/*
 * Decides which files on disk may be served by comparing real paths with a list of real folders.
 * The constructor turns each pattern into a canonical folder once, and resolve then canonicalises
 * the requested path and looks for a folder that contains it. The folder list is filled only
 * during construction, so a folder that did not exist then stays outside the scope for the life of
 * the object.
 */
#include "platform/asset_scope.hpp"

#include <stdlib.h>

namespace orvane::platform {
namespace {

std::optional<std::filesystem::path> canonical(const std::string& path) {
    // With a null buffer realpath allocates the result itself, hence the free once the text has
    // been copied. It fails for a path that does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::filesystem::path out(resolved);
    ::free(resolved);
    return out;
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::string f = file.string();
    std::string base = folder.string();
    // The closing slash ends the prefix at a whole path component: "/data/a/" matches "/data/a/x"
    // but not "/data/ab/x". The root already ends in one and gets no second.
    if (base.empty() || base.back() != '/') base += '/';
    return f.size() > base.size() && f.compare(0, base.size(), base) == 0;
}

}  // namespace

AssetScope::AssetScope(std::vector<std::string> patterns, std::optional<std::string> home) {
    static const std::string home_var = "$HOME";
    static const std::string any_depth = "/**";
    for (auto& pattern : patterns) {
        if (pattern.size() <= any_depth.size() ||
            pattern.compare(pattern.size() - any_depth.size(), any_depth.size(), any_depth) != 0) {
            continue;  // only "<folder>/**" patterns are configured
        }
        std::string folder = pattern.substr(0, pattern.size() - any_depth.size());
        if (folder.rfind(home_var, 0) == 0) {
            if (!home || home->empty() || home->front() != '/') continue;
            folder = *home + folder.substr(home_var.size());
        }
        if (folder.empty() || folder.front() != '/') continue;
        // A folder that does not exist holds nothing to serve.
        if (auto real = canonical(folder)) folders_.push_back(std::move(*real));
    }
}

std::optional<std::filesystem::path> AssetScope::resolve(const std::string& requested) const {
    if (requested.empty() || requested.front() != '/') return std::nullopt;
    auto real = canonical(requested);
    if (!real) return std::nullopt;
    for (const auto& folder : folders_) {
        if (inside(*real, folder)) return real;
    }
    return std::nullopt;
}

}  // namespace orvane::platform
