#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orvane::testing {

// A fresh private folder, removed with everything in it at the end. It lies
// under $ORVANE_TEST_RUNTIME when the test run set one (so whatever a test
// leaves behind goes with the run), else under the system's temporary folder.
class TempDir {
  public:
    TempDir() {
        const char* runtime = std::getenv("ORVANE_TEST_RUNTIME");
        const std::filesystem::path root = runtime && *runtime
                                               ? std::filesystem::path(runtime)
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (root / "orvane-test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken the owner's rights away to provoke a failure.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// What could be read: a file under /proc of a process that ends meanwhile
// fails its read, which the stream library reports by throwing.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string out;
    try {
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
    }
    return out;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace orvane::testing
