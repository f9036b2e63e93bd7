// Dictations on an ordinary desktop rather than an ideal one: Caps Lock on,
// a target that reads its key events late or whose main loop is busy when
// they come, Control still held as the answer arrives, a clipboard history
// tool reading every new selection. Each answer arrives exactly as the
// service sent it, no key becomes a shortcut of the target, the user's
// clipboard text comes back, and the dictation after it, on a plain desktop
// again, succeeds as well.
#include <memory>
#include <optional>

#include "answering.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>

#include "support/keyboard_layout.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::ClipboardOwner;
using orvane::testing::ClipboardWatcher;
using orvane::testing::set_layout;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

const std::string kUsersClip = "the user's own clip";
// 6 bytes and more: pasted.
const std::string kPasted = "你好世界 hello world";

void lock_modifiers(Display* display, unsigned int locked) {
    XkbLockModifiers(display, XkbUseCoreKbd, 0xff, locked);
    XSync(display, False);
}

unsigned int locked_modifiers(Display* display) {
    XkbStateRec now{};
    XkbGetState(display, XkbUseCoreKbd, &now);
    return now.locked_mods;
}

struct Condition {
    const char* name;
    std::string answer;
    std::vector<std::string> target_options;
    const char* layout = "us";
    unsigned int locked = 0;
    // The target's main loop is blocked for 300 ms from right before the answer.
    bool blocked = false;
    // Control stays down after the release of Space ends the recording, until
    // the answer is in.
    bool control_held = false;
    // A clipboard history tool reads the clipboard every 20 ms.
    bool watcher = false;
    int rounds = 1;
};

class OrdinaryDesktop : public AnsweredDictation {
  protected:
    void TearDown() override {
        keyboard.key(XK_space, false);
        keyboard.key(XK_Control_L, false);
        lock_modifiers(keyboard.display, 0);
        set_layout("us");
        AnsweredDictation::TearDown();
    }

    // One dictation under `condition`: held, released (Space first), answered.
    void dictate_under(const Condition& condition, TextTarget& target) {
        const std::size_t processing = processing_announced();
        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_space, true);
        std::this_thread::sleep_for(500ms);
        keyboard.key(XK_space, false);
        if (!condition.control_held) keyboard.key(XK_Control_L, false);
        ASSERT_NO_FATAL_FAILURE(await_processing(processing));
        if (condition.blocked) target.busy(300ms);
        answer_now(condition.answer);
        EXPECT_TRUE(target.wait_for_text(condition.answer, 15s)) << "got: " << target.text();
        keyboard.key(XK_Control_L, false);
    }

    std::size_t done = 0;
    void await_history() {
        ++done;
        ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == done; }, 10s));
    }
};

TEST_F(OrdinaryDesktop, EachAnswerArrivesExactlyAndTheNextDictationSucceeds) {
    const Condition conditions[] = {
        {"Caps Lock, typed", "ok.", {}, "us", LockMask},
        {"Caps Lock, pasted", "ok, this is pasted", {}, "us", LockMask},
        // The last key of five is read about three seconds after it was sent.
        {"300 ms on every key event, typed", "ok.hi", {"--key-delay-ms", "300"}},
        {"blocked 300 ms, typed", "ok.hi", {}, "us", 0, true},
        // Control+V goes out on a borrowed keycode: the layout has no `v`.
        {"blocked 300 ms, pasted under ru", kPasted, {}, "ru", 0, true},
        // Control+O, Control+K, Control+W, Control+Q if typed under Control.
        {"Control held, typed", "okwq", {}, "us", 0, false, true},
        {"Control held, pasted", kPasted, {}, "us", 0, false, true},
        // The target fetches late, after the history tool.
        {"clipboard reader every 20 ms",
         kPasted,
         {"--paste-delay-ms", "100"},
         "us",
         0,
         false,
         false,
         true,
         3},
    };
    ASSERT_NO_FATAL_FAILURE(start_silent());
    for (const Condition& condition : conditions) {
        SCOPED_TRACE(condition.name);
        ASSERT_NO_FATAL_FAILURE(set_layout(condition.layout));
        std::unique_ptr<ClipboardWatcher> watcher;
        if (condition.watcher) watcher = std::make_unique<ClipboardWatcher>();
        {
            TextTarget target(condition.target_options);
            ClipboardOwner owner({"--text", kUsersClip});
            lock_modifiers(keyboard.display, condition.locked);
            for (int round = 0; round < condition.rounds; ++round) {
                SCOPED_TRACE(round);
                target.clear();
                ASSERT_NO_FATAL_FAILURE(dictate_under(condition, target));
                ASSERT_NO_FATAL_FAILURE(await_history());
                EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
                EXPECT_EQ(locked_modifiers(keyboard.display), condition.locked);
                EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip))
                    << "the clipboard holds: "
                    << orvane::testing::read_clipboard_text().value_or("(nothing)");
            }
            lock_modifiers(keyboard.display, 0);
        }
        watcher.reset();
        ASSERT_NO_FATAL_FAILURE(set_layout("us"));

        // The next dictation, on a plain desktop again.
        TextTarget plain;
        ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
        EXPECT_TRUE(plain.wait_for_text(kPasted, 10s)) << "got: " << plain.text();
        ASSERT_NO_FATAL_FAILURE(await_history());
    }
}

}  // namespace
