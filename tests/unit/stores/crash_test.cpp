// A process killed in the middle of a save leaves the save's temporary file
// behind; the next start-up removes it and finds every store whole. The
// saving process is support/store_driver_main.cpp in its loop, stopped the
// moment a temporary file of the store under test appears and killed while
// that file is still there.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/atomic_write.hpp"
#include "core/json/reader.hpp"
#include "history/history_records.hpp"
#include "power_mode/power_mode_records.hpp"
#include "records/account_records.hpp"
#include "settings/settings_record.hpp"
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::core::json;
using namespace orvane;
using orvane::testing::LineProcess;
using orvane::testing::read_file;
using orvane::testing::TempDir;

const std::vector<std::string> kStoreFiles = {"settings.json", "history.json", "vocabulary.json",
                                              "power_modes.json", "token_metadata.json"};

std::vector<fs::path> temps_of(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (core::fs::is_atomic_write_temp(e.path().filename().string(), name))
            found.push_back(e.path());
    }
    return found;
}

std::vector<fs::path> any_temps(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& name : kStoreFiles) {
        for (auto& p : temps_of(dir, name)) found.push_back(std::move(p));
    }
    return found;
}

// Watches `dir` for new temporary files of `name`; when one appears, stops
// the driver and, if a temporary file of `name` is still there, kills it:
// true once that happened. A driver that already renamed it runs on.
bool kill_during_a_save_of(LineProcess& driver, const fs::path& dir, const std::string& name,
                           int watch_fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    alignas(inotify_event) char buffer[64 * 1024];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{watch_fd, POLLIN, 0};
        if (::poll(&fd, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
        bool seen = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && core::fs::is_atomic_write_temp(event->name, name)) seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (!seen) continue;
        ::kill(driver.pid(), SIGSTOP);
        if (!temps_of(dir, name).empty()) {
            ::kill(driver.pid(), SIGKILL);
            return true;
        }
        ::kill(driver.pid(), SIGCONT);
    }
    return false;
}

template <class T>
bool parses(const fs::path& path) {
    auto read = json::read_text<T>(read_file(path));
    EXPECT_TRUE(read.ok()) << path << ": " << read.error();
    return read.ok();
}

TEST(StoreCrash, AKillDuringASaveOfEachStoreLeavesNothingAfterTheNextStart) {
    TempDir tmp;
    const auto data = tmp.path() / "data";
    fs::create_directories(data);
    const int watch_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch_fd, 0);
    ASSERT_GE(::inotify_add_watch(watch_fd, data.c_str(), IN_CREATE), 0);

    const auto start = [&](const char* mode) {
        return std::make_unique<LineProcess>(
            std::vector<std::string>{orvane::testing::sibling_program("store_driver"),
                                     data.string(), (tmp.path() / "logs").string(), mode});
    };
    // Each start-up after a kill finds the temporary file the kill left and
    // must remove it before the next kill leaves another one.
    std::vector<fs::path> left;
    const auto gone = [](const std::vector<fs::path>& paths) {
        for (const auto& p : paths) EXPECT_FALSE(fs::exists(p)) << p;
    };
    for (const auto& name : kStoreFiles) {
        SCOPED_TRACE(name);
        auto driver = start("loop");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ASSERT_EQ(driver->read_line(deadline), "loaded");
        // The driver saves on at once; what went is what the last kill left.
        gone(left);
        ASSERT_TRUE(kill_during_a_save_of(*driver, data, name, watch_fd));
        driver.reset();  // reaps it
        left = temps_of(data, name);
        EXPECT_EQ(left.size(), 1u);
    }
    ::close(watch_fd);

    auto last = start("once");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_EQ(last->read_line(deadline), "loaded");
    gone(left);
    ASSERT_EQ(last->read_line(deadline), "saved");
    last.reset();

    EXPECT_TRUE(any_temps(data).empty());
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".unreadable-"), std::string::npos) << e.path();
    parses<settings::AppSettings>(data / "settings.json");
    parses<std::vector<history::HistoryEntry>>(data / "history.json");
    parses<std::vector<vocabulary::VocabularyEntry>>(data / "vocabulary.json");
    parses<std::vector<power_mode::PowerModeConfig>>(data / "power_modes.json");
    parses<records::TokenMetadata>(data / "token_metadata.json");
}

}  // namespace
