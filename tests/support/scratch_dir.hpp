#pragma once

#include <filesystem>

namespace orvane::testing {

// A fresh private folder under $ORVANE_TEST_RUNTIME (or the system temp
// folder), removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::testing
