/*
 * Creates its folder under a unique name in the constructor and deletes the whole tree in the
 * destructor.
 */
#include "support/scratch_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace orvane::testing {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("ORVANE_TEST_RUNTIME");
    const std::filesystem::path root = base && *base ? std::filesystem::path(base)
                                                     : std::filesystem::temp_directory_path();
    std::string pattern = (root / "orvane-XXXXXX").string();
    // mkdtemp replaces the six X's in the string itself, so afterwards pattern holds the real
    // name.
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace orvane::testing
