// What scripts/run installs is what building the program needs: the tree is
// configured as scripts/run configures it, and every library, header folder
// and tool the configuration found must come from a package that the
// program's package list (scripts/deps without --test) brings, directly or
// through its dependencies. The tests' own list brings the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::testing::read_file;
using orvane::testing::run_command;
using orvane::testing::shell_quoted;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> packages(const std::string& flags) {
    return lines_of(run_command(shell_quoted(std::string(ORVANE_SOURCE_DIR) + "/scripts/deps") +
                                " " + flags + " --print"));
}

// The packages `roots` bring, themselves included (virtual names too).
std::set<std::string> closure(const std::vector<std::string>& roots) {
    std::string command =
        "apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks "
        "--no-replaces --no-enhances";
    for (const auto& p : roots) command += " " + shell_quoted(p);
    std::set<std::string> names;
    for (const auto& line : lines_of(run_command(command + " 2>/dev/null"))) {
        if (line[0] == ' ') continue;
        names.insert(line[0] == '<' ? line.substr(1, line.size() - 2) : line);
    }
    return names;
}

// Variables of find_program calls in the build files: programs the build uses
// when they are there (the linker, the compiler cache) and does without.
std::set<std::string> optional_programs() {
    std::set<std::string> names;
    const std::regex call(R"(find_program\((\w+))");
    for (const auto* file : {"CMakeLists.txt", "cmake/install.cmake"}) {
        const std::string text = read_file(fs::path(ORVANE_SOURCE_DIR) / file);
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

TEST(Deps, TheProgramsPackagesBringEverythingItsBuildFinds) {
    const auto run_list = packages("");
    const auto test_list = packages("--test");
    ASSERT_FALSE(run_list.empty());
    // The test list adds to the program's.
    for (const auto& p : run_list)
        EXPECT_NE(std::find(test_list.begin(), test_list.end(), p), test_list.end()) << p;
    const auto brought = closure(run_list);

    // Configured as scripts/run configures it.
    orvane::testing::TempDir dir;
    const auto build = dir / "build";
    const std::string configure = shell_quoted(ORVANE_CMAKE_COMMAND) + " -S " +
                                  shell_quoted(ORVANE_SOURCE_DIR) + " -B " +
                                  shell_quoted(build.string()) +
                                  " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "
                                  "-DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF";
    const auto [out, status] = orvane::testing::run_with_status(configure);
    ASSERT_EQ(status, 0) << out;

    // Every file the configuration found, as a cache entry naming one.
    const auto optional = optional_programs();
    const std::regex entry(R"(^([A-Za-z0-9_.+-]+):(FILEPATH|PATH)=(/.+)$)");
    std::set<std::string> files;
    for (const auto& line : lines_of(read_file(build / "CMakeCache.txt"))) {
        std::smatch m;
        // Folders of this build and the tree are not the system's.
        // Where it installs is not what it found.
        if (!std::regex_match(line, m, entry) || optional.count(m[1]) != 0 ||
            m[1] == "CMAKE_INSTALL_PREFIX" || m[3].str().rfind("/usr/", 0) != 0 ||
            !fs::exists(m[3].str()))
            continue;
        files.insert(m[3].str());
    }
    ASSERT_GT(files.size(), 20u);

    for (const auto& file : files) {
        // The package database has each file under the name its package
        // gives it: through a link (an alternative, a library's short name)
        // or without the /usr of a merged file system.
        std::vector<std::string> names = {file};
        std::error_code ec;
        const std::string real = fs::canonical(file, ec).string();
        if (!ec) names.push_back(real);
        for (const std::string name : std::vector<std::string>(names))
            names.push_back(name.substr(4));
        std::string owners;
        for (const auto& name : names) {
            const std::string line = run_command("dpkg -S " + shell_quoted(name) + " 2>/dev/null");
            const auto colon_space = line.rfind(": /");
            if (colon_space != std::string::npos) {
                owners = line.substr(0, colon_space);
                break;
            }
        }
        if (owners.empty()) {
            ADD_FAILURE() << file << " belongs to no package";
            continue;
        }
        // "package[:arch][, package[:arch]...]"
        bool provided = false;
        std::istringstream list(owners);
        for (std::string name; std::getline(list, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            provided = provided || brought.count(name.substr(0, name.find(':'))) != 0;
        }
        EXPECT_TRUE(provided) << file << " (" << owners
                              << ") does not come with the program's packages";
    }
}

}  // namespace
