/*
 * Tests CaptureLog, which records log lines for as long as the object lives so that a test can
 * search them. The loggers are shared by name, and a capture changes their level while it exists,
 * so scope matters: the tests create loggers before and during a capture, nest captures, and check
 * what holds after one ends. The last test logs from several threads into one capture.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/logging/capture.hpp"
#include "core/logging/logging.hpp"

namespace logging = orvane::core::logging;
namespace level = spdlog::level;

namespace {

TEST(CaptureLog, RecordsEveryLevelWhateverTheFilter) {
    // Created before the capture starts, so the capture has to reach loggers that already exist.
    const auto log = logging::logger("orvane::capture_test::levels");
    logging::CaptureLog capture;
    log->trace("trace {}", 1);
    log->debug("debug {}", 2);
    log->info("[Settings] Loaded settings");
    log->warn("warn");
    log->error("error");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].level, level::trace);
    EXPECT_EQ(lines[0].message, "trace 1");
    // The target is the name the logger was created with.
    EXPECT_EQ(lines[2].target, "orvane::capture_test::levels");
    EXPECT_EQ(lines[2].message, "[Settings] Loaded settings");
    EXPECT_TRUE(capture.contains(level::debug, "debug 2"));
    // A part of the message is enough for a match.
    EXPECT_TRUE(capture.contains(level::info, "Loaded"));
    EXPECT_FALSE(capture.contains(level::warn, "Loaded"));  // the level must match too
    EXPECT_EQ(capture.count(level::err, "error"), 1u);
}

TEST(CaptureLog, NestedCapturesAndLoggersCreatedWhileCapturing) {
    logging::CaptureLog outer;
    const auto log = logging::logger("orvane::capture_test::nested");  // created while capturing
    log->debug("one");
    {
        logging::CaptureLog inner;
        log->debug("two");
        // An empty text matches every message, so this counts all debug lines. The inner capture
        // sees just "two", while the outer one ends up with all three.
        EXPECT_EQ(inner.count(level::debug, ""), 1u);
        EXPECT_FALSE(inner.contains(level::debug, "one"));
    }
    log->debug("three");  // the outer capture still records after the inner one ended
    EXPECT_EQ(outer.count(level::debug, ""), 3u);
}

TEST(CaptureLog, LoggersReturnToTheFilterAfterwards) {
    const auto log = logging::logger("orvane::capture_test::after");
    // Read before the capture begins, so the comparison holds whatever filter is in force.
    const auto before = log->level();
    {
        logging::CaptureLog capture;
        // The capture lowers the logger's own level to trace, since spdlog discards lines below
        // that level before they reach a sink.
        EXPECT_EQ(log->level(), level::trace);
    }
    EXPECT_EQ(log->level(), before);
    logging::CaptureLog later;  // a new capture starts empty
    EXPECT_TRUE(later.lines().empty());
}

TEST(CaptureLog, ThreadSafe) {
    logging::CaptureLog capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each thread creates its own logger while the capture is running, so creation and
            // recording both happen concurrently.
            const auto log = logging::logger("orvane::capture_test::thread" + std::to_string(t));
            for (int i = 0; i < 500; ++i) log->debug("line {}", i);
        });
    for (auto& th : threads) th.join();
    // Four threads with 500 lines each give 2000, and a lost line would lower the count.
    EXPECT_EQ(capture.count(level::debug, "line "), 2000u);
}

}  // namespace
