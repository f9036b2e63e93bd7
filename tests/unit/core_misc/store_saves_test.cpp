#include "core/fs/store_saves.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/fs/store_save_retries.hpp"
#include "core/logging/capture.hpp"
#include "settings/settings_storage.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

namespace ofs = orvane::core::fs;
using ofs::SaveOutcome;
using ofs::SaveProblem;
using ofs::StoreSaves;
using ofs::UnsavedStore;
using orvane::testing::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kNoSpace = "No space left on device (os error 28)";
const std::string kNoQuota = "Disk quota exceeded (os error 122)";
const std::string kDenied = "Permission denied (os error 13)";

TEST(SaveOutcome, TellsALackOfSpaceOrQuotaFromOtherFailures) {
    const struct {
        std::string text;
        SaveProblem problem;
    } cases[] = {
        {kNoSpace, SaveProblem::Space},
        {kNoQuota, SaveProblem::Space},
        {kDenied, SaveProblem::Other},
        {"Read-only file system (os error 30)", SaveProblem::Other},
        // Only the error number counts, not a number elsewhere in the text.
        {"(os error 28) at the start", SaveProblem::Other},
        {"(os error 280)", SaveProblem::Other},
        {"serialiser threw", SaveProblem::Other},
    };
    for (const auto& c : cases) {
        const auto outcome = SaveOutcome::failed(c.text);
        EXPECT_EQ(outcome.problem, c.problem) << c.text;
        EXPECT_EQ(outcome.reason, c.text);
    }
    EXPECT_EQ(SaveOutcome::refused("owned by another user").problem, SaveProblem::Refused);
}

// Three stores whose saves the test decides, on a clock it moves by hand.
struct Tracker {
    Clock::time_point now{std::chrono::hours(1000)};
    StoreSaves saves{[this] { return now; }};
    std::vector<std::vector<UnsavedStore>> told;
    int wakes = 0;
    std::map<std::string, SaveOutcome> next;  // what a store's next save gives
    std::vector<std::string> saved_again;

    Tracker() {
        for (const char* name : {"settings", "history", "vocabulary"}) {
            saves.add_store(name, [this, name] {
                saved_again.push_back(name);
                saves.report(name, next[name]);
            });
        }
        saves.on_unsaved_changed([this](const auto& list) { told.push_back(list); });
        saves.on_wake([this] { ++wakes; });
    }
};

TEST(StoreSaves, TellsOncePerEpisodeWithTheFirstReasonAndClearsOnSuccess) {
    Tracker t;
    t.saves.report("settings", SaveOutcome::failed(kNoSpace));
    t.saves.report("settings", SaveOutcome::failed(kDenied));
    t.saves.report("history", SaveOutcome::failed(kDenied));
    ASSERT_EQ(t.told.size(), 2u);
    EXPECT_EQ(t.told[0], (std::vector<UnsavedStore>{{"settings", kNoSpace}}));
    EXPECT_EQ(t.told[1], (std::vector<UnsavedStore>{{"settings", kNoSpace}, {"history", kDenied}}));
    EXPECT_EQ(t.saves.unsaved(), t.told[1]);

    // A success ends the episode; a later failure is a new one, told again
    // with its own reason.
    t.saves.report("settings", SaveOutcome::written());
    t.saves.report("settings", SaveOutcome::written());
    ASSERT_EQ(t.told.size(), 3u);
    EXPECT_EQ(t.told[2], (std::vector<UnsavedStore>{{"history", kDenied}}));
    t.saves.report("settings", SaveOutcome::refused("a link of another user"));
    ASSERT_EQ(t.told.size(), 4u);
    EXPECT_EQ(t.told[3], (std::vector<UnsavedStore>{{"settings", "a link of another user"},
                                                    {"history", kDenied}}));
    // A store nobody added is no store of this program.
    t.saves.report("elsewhere", SaveOutcome::failed(kNoSpace));
    EXPECT_EQ(t.told.size(), 4u);
}

TEST(StoreSaves, OnlyALackOfSpaceIsTriedAgainOnTheClock) {
    const struct {
        std::string reason;
        SaveOutcome outcome;
        bool on_clock;
    } cases[] = {
        {"space", SaveOutcome::failed(kNoSpace), true},
        {"quota", SaveOutcome::failed(kNoQuota), true},
        {"denied", SaveOutcome::failed(kDenied), false},
        {"link", SaveOutcome::refused("a link of another user"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Tracker t;
        t.next["history"] = c.outcome;
        t.saves.report("history", c.outcome);
        t.now += 29s;
        t.saves.run_due();
        EXPECT_TRUE(t.saved_again.empty());
        if (!c.on_clock) {
            EXPECT_FALSE(t.saves.next_retry_at());
            t.now += 1h;
            t.saves.run_due();
            EXPECT_TRUE(t.saved_again.empty());
            continue;
        }
        ASSERT_TRUE(t.saves.next_retry_at());
        EXPECT_EQ(*t.saves.next_retry_at(), t.now + 1s);
        t.now += 1s;
        t.saves.run_due();
        EXPECT_EQ(t.saved_again, std::vector<std::string>{"history"});
        // Failed again: the next try is 30 s after this one.
        EXPECT_EQ(*t.saves.next_retry_at(), t.now + 30s);
        t.next["history"] = SaveOutcome::written();
        t.now += 30s;
        t.saves.run_due();
        EXPECT_EQ(t.saved_again.size(), 2u);
        EXPECT_TRUE(t.saves.unsaved().empty());
        // Nothing waits for the clock any more: no wake-up is asked for.
        EXPECT_FALSE(t.saves.next_retry_at());
    }
}

TEST(StoreSaves, AChangeOfAnyStoreWritesTheUnsavedOthersAgain) {
    Tracker t;
    t.next["settings"] = SaveOutcome::failed(kDenied);
    t.saves.report("settings", SaveOutcome::failed(kDenied));
    t.saves.report("history", SaveOutcome::failed(kNoSpace));
    const int wakes_before = t.wakes;

    // The vocabulary changes and is written: the two others are due at once.
    t.saves.report("vocabulary", SaveOutcome::written());
    EXPECT_GT(t.wakes, wakes_before);
    t.next["history"] = SaveOutcome::written();
    t.saves.run_due();
    EXPECT_EQ(t.saved_again, (std::vector<std::string>{"settings", "history"}));
    EXPECT_EQ(t.saves.unsaved(), (std::vector<UnsavedStore>{{"settings", kDenied}}));

    // A retry is no change: settings failing again made nothing else due,
    // and nothing is left to run.
    t.saved_again.clear();
    t.saves.run_due();
    EXPECT_TRUE(t.saved_again.empty());

    // A change of the unsaved store itself writes it; it makes no retry of itself.
    t.saves.report("settings", SaveOutcome::failed(kDenied));
    t.saves.run_due();
    EXPECT_TRUE(t.saved_again.empty());
}

TEST(StoreSaves, TheExitWritesEveryUnsavedStoreOnce) {
    Tracker t;
    t.saves.report("settings", SaveOutcome::failed(kDenied));
    t.saves.report("vocabulary", SaveOutcome::refused("a link of another user"));
    t.next["settings"] = SaveOutcome::written();
    t.next["vocabulary"] = SaveOutcome::refused("a link of another user");
    t.saves.save_all_unsaved();
    EXPECT_EQ(t.saved_again, (std::vector<std::string>{"settings", "vocabulary"}));
    EXPECT_EQ(t.saves.unsaved(),
              (std::vector<UnsavedStore>{{"vocabulary", "a link of another user"}}));
}

// The real stores report through their files: a data folder whose place is
// taken by a plain file fails every save, and the store is written again
// from memory once the folder can be made.
TEST(StoreSaves, RealStoresReportTheirSavesAndAreWrittenAgainFromMemory) {
    orvane::core::logging::CaptureLog log;
    TempDir dir;
    const auto data = dir.path() / "orvane";
    orvane::testing::write_file(data, "x");
    auto saves = std::make_shared<StoreSaves>();
    auto settings = orvane::settings::SettingsStorage::load(data);
    auto vocabulary = orvane::vocabulary::VocabularyStorage::load(data);
    ofs::watch_store_saves(saves, "settings", settings);
    ofs::watch_store_saves(saves, "vocabulary", vocabulary);

    ASSERT_TRUE(settings->set_asr_language("ja"));
    ASSERT_TRUE(vocabulary->add(orvane::vocabulary::new_vocabulary_entry(
        "Orvane", orvane::vocabulary::VocabularyCategory::Term)));
    const auto unsaved = saves->unsaved();
    ASSERT_EQ(unsaved.size(), 2u);
    EXPECT_EQ(unsaved[0].store, "settings");
    EXPECT_NE(unsaved[0].reason.find("(os error "), std::string::npos) << unsaved[0].reason;

    std::filesystem::remove(data);
    saves->save_all_unsaved();
    EXPECT_TRUE(saves->unsaved().empty());
    EXPECT_EQ(orvane::settings::SettingsStorage::load(data)->get().asr_language, "ja");
    EXPECT_EQ(orvane::vocabulary::VocabularyStorage::load(data)->count(), 1u);
}

// A link the stores may not follow (here one to a folder) refuses the save:
// told like a failure, and not tried again on the clock.
TEST(StoreSaves, ALinkThatIsNotFollowedIsToldButNotRetriedOnTheClock) {
    orvane::core::logging::CaptureLog log;
    TempDir dir;
    const auto data = dir.path() / "orvane";
    std::filesystem::create_directories(data / "elsewhere");
    std::filesystem::create_directory_symlink(data / "elsewhere", data / "vocabulary.json");
    auto saves = std::make_shared<StoreSaves>();
    auto vocabulary = orvane::vocabulary::VocabularyStorage::load(data);
    ofs::watch_store_saves(saves, "vocabulary", vocabulary);
    ASSERT_TRUE(vocabulary->add(orvane::vocabulary::new_vocabulary_entry(
        "Orvane", orvane::vocabulary::VocabularyCategory::Term)));
    const auto unsaved = saves->unsaved();
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_FALSE(unsaved[0].reason.empty());
    EXPECT_FALSE(saves->next_retry_at());
    EXPECT_EQ(vocabulary->count(), 1u);
}

// The retry thread runs what is due: at once after a change, and when the
// clock's time has come (a failure dated 31 s back is due now).
TEST(StoreSaveRetries, RunsDueRetriesOnItsOwnThread) {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> saved_again;
    // The next reading of the clock is this many seconds back (once).
    std::atomic<int> back{0};
    auto saves = std::make_shared<StoreSaves>(
        [&] { return Clock::now() - std::chrono::seconds(back.exchange(0)); });
    for (const char* name : {"settings", "history"}) {
        saves->add_store(name, [&, name] {
            {
                std::lock_guard lock(mutex);
                saved_again.push_back(name);
            }
            cv.notify_all();
            saves->report(name, SaveOutcome::written());
        });
    }
    ofs::StoreSaveRetries retries(saves);
    const auto wait_for = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 20s, [&] { return saved_again.size() >= count; });
    };

    saves->report("settings", SaveOutcome::failed(kDenied));
    saves->report("history", SaveOutcome::written());
    ASSERT_TRUE(wait_for(1));

    back = 31;
    saves->report("history", SaveOutcome::failed(kNoSpace));
    ASSERT_TRUE(wait_for(2));
    EXPECT_EQ(saved_again, (std::vector<std::string>{"settings", "history"}));
    retries.stop();
    EXPECT_TRUE(saves->unsaved().empty());
}

}  // namespace
