// A clipboard manager that keeps the clipboard itself (it owns a copy of
// every new text, at once or by polling) must not keep the dictation in place
// of the user's text: the target gets the answer, late fetches included, the
// user's text is back afterwards, a copy the user makes while the restore
// compares is kept, and the plain dictation after each succeeds.
#include "answering.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::ClipboardKeeper;
using orvane::testing::ClipboardOwner;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;
using orvane::testing::dictation::AnsweredDictation;

const std::string kUsersClip = "the user's own clip";
const std::string kPasted = "你好世界 hello world";
const std::string kNext = "再来一次 again";

class ManagedClipboard : public AnsweredDictation {
  protected:
    std::size_t done = 0;
    bool recorded() {
        ++done;
        return orvane::testing::eventually([&] { return history_size() == done; }, 10s);
    }
    // The plain dictation after a row.
    void next_succeeds() {
        TextTarget target;
        ASSERT_NO_FATAL_FAILURE(dictate(kNext));
        EXPECT_TRUE(target.wait_for_text(kNext, 15s)) << "got: " << target.text();
        ASSERT_TRUE(recorded());
    }
};

TEST_F(ManagedClipboard, TheUsersTextIsBackAfterAManagerTookTheDictationOver) {
    struct Case {
        const char* manager;
        std::vector<std::string> options;
        const char* fetch_delay_ms;
    };
    const Case cases[] = {
        {"on every change, fetched 40 ms late", {}, "40"},
        {"on every change, fetched 150 ms late", {}, "150"},
        {"polling every 20 ms, fetched 40 ms late", {"--poll-ms", "20"}, "40"},
        {"polling every 20 ms, fetched 150 ms late", {"--poll-ms", "20"}, "150"},
    };
    ASSERT_NO_FATAL_FAILURE(start_silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manager);
        ClipboardKeeper keeper(c.options);
        ClipboardOwner owner({"--text", kUsersClip});
        ASSERT_TRUE(keeper.wait_until_took(kUsersClip));
        {
            TextTarget target({"--paste-delay-ms", c.fetch_delay_ms});
            ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
            EXPECT_TRUE(target.wait_for_text(kPasted, 15s)) << "got: " << target.text();
            ASSERT_TRUE(recorded());
            EXPECT_TRUE(wait_for_clipboard(kUsersClip))
                << "the clipboard holds: "
                << orvane::testing::read_clipboard_text().value_or("(nothing)");
        }
        ASSERT_NO_FATAL_FAILURE(next_succeeds());
        EXPECT_TRUE(wait_for_clipboard(kUsersClip));
    }
}

TEST_F(ManagedClipboard, ACopyMadeWhileTheRestoreComparesIsKept) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    // Its answers come 80 ms late: the user copies while the restore waits
    // for the manager's text.
    ClipboardKeeper keeper({"--answer-delay-ms", "80"});
    ClipboardOwner owner({"--text", kUsersClip});
    ASSERT_TRUE(keeper.wait_until_took(kUsersClip));
    ClipboardOwner user({"--text", "copied meanwhile", "--wait"});
    {
        TextTarget target({"--paste-delay-ms", "150"});
        ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
        ASSERT_TRUE(keeper.wait_until_took(kPasted));
        EXPECT_TRUE(target.wait_for_text(kPasted, 15s)) << "got: " << target.text();
        ASSERT_TRUE(keeper.wait_for_request());  // the target's fetch
        ASSERT_TRUE(keeper.wait_for_request());  // the restore's comparison
        user.copy();
        ASSERT_TRUE(recorded());
    }
    // The next paste saves and brings back what the clipboard holds at its
    // start: the user's copy, unless the restore had taken the clipboard over it.
    TextTarget target;
    ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
    EXPECT_TRUE(target.wait_for_text(kPasted, 15s)) << "got: " << target.text();
    ASSERT_TRUE(recorded());
    EXPECT_TRUE(wait_for_clipboard("copied meanwhile"))
        << "the clipboard holds: " << orvane::testing::read_clipboard_text().value_or("(nothing)");
}

}  // namespace
