#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// The files the asset protocol may serve: glob patterns of the form
// "<folder>/**", where the folder may begin with "$HOME". The decision is
// taken on canonical paths (symlinks resolved, no "." or ".."), for the
// requested file and for each pattern's folder alike, so neither a ".." nor a
// symlink can lead out of the scope. Patterns that use $HOME are left out
// when no home folder is set.
class AssetScope {
  public:
    AssetScope(std::vector<std::string> patterns, std::optional<std::string> home);

    // The canonical path of `requested` when it lies inside the scope;
    // nullopt for a relative path, a missing file or anything outside.
    std::optional<std::filesystem::path> resolve(const std::string& requested) const;

  private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace orvane::platform
