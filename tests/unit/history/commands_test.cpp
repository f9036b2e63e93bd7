/*
 * Runs the history commands against a store in a temporary directory, with a headless app that
 * records the events they emit. The app also reads the store back during each emit, so the tests
 * check the order inside a command: change the list, release the lock, then announce. Later tests
 * cover reads, which emit nothing, and an app that refuses the event.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "commands/history.hpp"
#include "core/json/writer.hpp"
#include "platform/headless/app_headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using orvane::platform::headless::HeadlessApp;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using namespace orvane::commands::history;
namespace store = orvane::history;

// Reads the store from another thread while the event is being emitted: the
// read only finishes in time when no store lock is held during the emit.
class ProbingApp : public HeadlessApp {
  public:
    explicit ProbingApp(Storage storage) : storage_(std::move(storage)) {}

    bool emit(std::string_view event, const nlohmann::json& payload) override {
        // The async policy forces a second thread; a deferred task would never report ready to
        // wait_for. The lambda takes its own copy of the handle, which reaches the same store.
        auto probe = std::async(std::launch::async,
                                [s = storage_] { return store::history_get_all(*s).size(); });
        if (probe.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
            seen_sizes.push_back(static_cast<int>(probe.get()));
        } else {
            seen_sizes.push_back(-1);              // the lock was still held
            // The destructor of a future from std::async waits for its task, so dropping the probe
            // here would block inside the emit on the very lock that stopped it.
            pending_.push_back(std::move(probe));  // finishes once the command returns
        }
        return HeadlessApp::emit(event, payload);
    }

    std::vector<int> seen_sizes;

  private:
    Storage storage_;
    std::vector<std::future<std::size_t>> pending_;
};

// Member order matters: the directory must exist before the load, and the store before the app
// that takes its handle. Destruction runs in reverse, so the directory goes last.
struct Fixture {
    TempDir dir;
    Storage storage = store::history_load(dir.path());
    ProbingApp app{storage};

    std::vector<std::string> updates() const { return app.events_named("history-updated"); }
};

TEST(HistoryCommands, ChangesEmitHistoryUpdatedWithNullAfterTheStoreIsReleased) {
    Fixture f;
    auto first = add_history_entry(f.app, f.storage, "t1", "r1", "Desktop", std::nullopt);
    auto second = add_history_entry(f.app, f.storage, "t2", "r2", "Desktop", 5);
    EXPECT_EQ(f.updates(), (std::vector<std::string>{"null", "null"}));

    EXPECT_FALSE(delete_history_entry(f.app, f.storage, "no-such-id"));
    EXPECT_EQ(f.updates().size(), 2u);  // nothing removed: no event

    EXPECT_TRUE(delete_history_entry(f.app, f.storage, first.id));
    EXPECT_EQ(get_history(f.storage, std::nullopt), std::vector<HistoryEntry>{second});

    clear_history(f.app, f.storage);
    clear_history(f.app, f.storage);  // an empty history is still rewritten and announced
    EXPECT_EQ(read_file(f.storage->file_path()), "[]");

    // Two adds, one successful delete and two clears make five events.
    EXPECT_EQ(f.updates(), (std::vector<std::string>(5, "null")));
    // Each event saw the list as its operation left it.
    EXPECT_EQ(f.app.seen_sizes, (std::vector<int>{1, 2, 1, 0, 0}));
}

TEST(HistoryCommands, ReadsEmitNothingAndHonourTheLimit) {
    Fixture f;
    for (int i = 0; i < 3; ++i)
        add_history_entry(f.app, f.storage, "t", std::to_string(i), "Desktop", 60);
    // Forgets the three events of the adds, so the closing check sees only what the reads emit.
    f.app.clear();

    const auto all = get_history(f.storage, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().response_text, "2");  // newest first
    EXPECT_EQ(get_history(f.storage, 50), all);
    EXPECT_EQ(get_history(f.storage, 2), (std::vector<HistoryEntry>{all[0], all[1]}));
    EXPECT_TRUE(get_history(f.storage, 0).empty());
    EXPECT_EQ(get_history(f.storage, UINT64_MAX), all);
    // Three entries of 60 s give 180 s, and each response is one character. Typing 3 characters at
    // 30 a minute takes 6 s, less than 180, so nothing is saved; 3 * 60 / 180 is 1 a minute.
    EXPECT_EQ(
        orvane::core::json::write_compact(get_history_metrics(f.storage)),
        R"({"total_dictation_seconds":180,"total_characters":3,"saved_seconds":0,"average_characters_per_minute":1})");
    EXPECT_TRUE(f.app.events().empty());
}

TEST(HistoryCommands, ARefusedEmitChangesNothingInTheAnswer) {
    Fixture f;
    f.app.set_emit_fails(true);
    auto added = add_history_entry(f.app, f.storage, "t", "r", "Desktop", 1);
    EXPECT_EQ(added.response_text, "r");
    EXPECT_TRUE(delete_history_entry(f.app, f.storage, added.id));
    clear_history(f.app, f.storage);
    EXPECT_TRUE(f.app.events().empty());
}

}  // namespace
