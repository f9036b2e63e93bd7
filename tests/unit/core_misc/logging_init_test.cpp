/*
 * Follows log lines from a logger through the installed filter into a file on disk. A logger is
 * made before init and another after it, both write lines above and below their levels, and the
 * files are read back once flushed. Since init works once per process, the failing second call is
 * checked last, in the same test.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/logging/capture.hpp"
#include "core/logging/logging.hpp"
#include "support/temp_dir.hpp"

using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

namespace logging = orvane::core::logging;

namespace {

// The iteration order of a folder is unspecified, so the joined text suits searches within a line,
// not checks of order between files.
std::string read_logs(const std::filesystem::path& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        all += read_file(entry.path());
    return all;
}

// init() installs the process-wide destination, so everything about it is one test.
TEST(LoggingInit, FileLinesFollowTheDirectivesAndInitRunsOnce) {
    TempDir tmp;
    const auto logs = tmp.path() / "orvane" / "logs";
    const auto early = logging::logger("orvane::init_test::early");  // before init: default warn
    EXPECT_EQ(early->level(), spdlog::level::warn);

    // The invalid last directive is skipped without making init fail. The target prefix
    // orvane::init_test covers the early logger; the other one falls under the bare warn.
    logging::init(logs, "warn,orvane::init_test=debug,nonsense");
    EXPECT_EQ(early->level(), spdlog::level::debug);  // follows the installed filter

    const auto other = logging::logger("orvane::bootstrap::app");
    early->info("Restoring stored token");
    early->trace("too detailed");
    other->info("Loaded 3 vocabulary entries");
    other->warn("[Shortcut] shortcut busy");
    {
        logging::CaptureLog capture;  // captures even what the file filter drops
        other->debug("captured only");
        EXPECT_TRUE(capture.contains(spdlog::level::debug, "captured only"));
    }
    // Lines may still be buffered, so the files are read only after this.
    logging::flush();

    const std::string text = read_logs(logs);
    // The two spaces before INFO are one separator and one of padding, as the level is
    // right-aligned to five characters.
    const std::regex info_line(
        R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO orvane::init_test::early: Restoring stored token\n)");
    EXPECT_TRUE(std::regex_search(text, info_line)) << text;
    EXPECT_NE(text.find("  WARN orvane::bootstrap::app: [Shortcut] shortcut busy\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("too detailed"), std::string::npos);
    EXPECT_EQ(text.find("Loaded 3 vocabulary entries"), std::string::npos);
    EXPECT_EQ(text.find("captured only"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);  // no colour codes

    try {
        logging::init(tmp.path() / "again", std::nullopt);
        FAIL() << "second init succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to install global subscriber");
    }
}

}  // namespace
