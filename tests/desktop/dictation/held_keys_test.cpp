// The shortcut held again while the previous answer arrives, or held on
// through an answer that came before the release. While Space is down the
// program's own grab takes every key, and a held Control turns characters
// into shortcuts: the answer waits for the keys to come up, leaving the
// user's Control as it is, and then arrives once in the user's window. A
// hold beyond the inserter's bound keeps the text out of the grab (it stays
// in the history). The dictation after each succeeds.
#include <thread>

#include "answering.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

// Typed under Control it would be Control+O, +K, +W, +Q.
const std::string kTyped = "okwq";
// 6 bytes and more: pasted.
const std::string kPasted = "你好世界 hello world";
const std::string kBusyNotice = "处理中，请稍候";

bool key_down(Display* display, KeySym sym) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, sym);
    return (keys[code / 8] >> (code % 8)) & 1;
}

class HeldKeys : public AnsweredDictation {
  protected:
    void TearDown() override {
        release();
        AnsweredDictation::TearDown();
    }

    void press() { keyboard.press({XK_Control_L, XK_space}); }
    void release() { keyboard.release({XK_Control_L, XK_space}); }

    std::size_t count(const std::string& event, const std::string& needle) const {
        std::size_t found = 0;
        for (const auto& payload : app->events_named(event))
            if (payload.find(needle) != std::string::npos) ++found;
        return found;
    }

    // Answers now and waits until the program has taken the answer up.
    void answer_and_await(const std::string& text) {
        const std::size_t before = count("app-event", "ai_complete");
        answer_now(text);
        ASSERT_TRUE(orvane::testing::eventually(
            [&] { return count("app-event", "ai_complete") > before; }, 10s));
    }

    // What the target holds after `settle` more to report anything.
    static std::string text_after(TextTarget& target, std::chrono::milliseconds settle) {
        target.wait_for_text("\x01(never)", settle);
        return target.text();
    }

    // Still held by the user, and nothing reached the window yet.
    void expect_held_and_nothing_typed(TextTarget& target) {
        EXPECT_EQ(text_after(target, 200ms), "");
        EXPECT_TRUE(key_down(keyboard.display, XK_Control_L))
            << "the inserter let go of the user's Control";
    }

    // After the release: the text once, no shortcut, no key left down.
    void expect_once(TextTarget& target, const std::string& text) {
        EXPECT_TRUE(target.wait_for_text(text, 10s)) << "got: " << target.text();
        ASSERT_NO_FATAL_FAILURE(await_history());
        EXPECT_EQ(text_after(target, 300ms), text);
        EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
        EXPECT_FALSE(key_down(keyboard.display, XK_Control_L));
        EXPECT_FALSE(key_down(keyboard.display, XK_space));
    }

    std::size_t done = 0;
    void await_history() {
        ++done;
        ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == done; }, 10s));
    }

    void next_dictation_succeeds() {
        TextTarget plain;
        ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
        EXPECT_TRUE(plain.wait_for_text(kPasted, 10s)) << "got: " << plain.text();
        ASSERT_NO_FATAL_FAILURE(await_history());
    }

    // Released, pressed again 200 ms later and held for `hold`; the answer
    // comes 1 s after the release, refused presses aside.
    void dictate_and_press_again(const std::string& text, std::chrono::milliseconds hold) {
        const std::size_t processing = processing_announced();
        press();
        std::this_thread::sleep_for(500ms);
        release();
        const auto released = Clock::now();
        std::this_thread::sleep_until(released + 200ms);
        press();
        const auto pressed_again = Clock::now();
        ASSERT_NO_FATAL_FAILURE(await_processing(processing));
        std::this_thread::sleep_until(released + 1s);
        ASSERT_NO_FATAL_FAILURE(answer_and_await(text));
        std::this_thread::sleep_until(pressed_again + hold);
    }
};

TEST_F(HeldKeys, AnAnswerWhileTheShortcutIsHeldAgainArrivesOnceAfterTheKeysAreUp) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    for (const std::string& text : {kTyped, kPasted}) {
        SCOPED_TRACE(text);
        {
            TextTarget target;
            const std::size_t refused = count("app-event", kBusyNotice);
            ASSERT_NO_FATAL_FAILURE(dictate_and_press_again(text, 3s));
            ASSERT_NO_FATAL_FAILURE(expect_held_and_nothing_typed(target));
            release();
            ASSERT_NO_FATAL_FAILURE(expect_once(target, text));
            // The press was refused as busy; it started nothing.
            EXPECT_EQ(count("app-event", kBusyNotice), refused + 1);
        }
        ASSERT_NO_FATAL_FAILURE(next_dictation_succeeds());
    }
}

TEST_F(HeldKeys, AnEarlyResultWithTheKeysStillHeldArrivesOnceAfterTheRelease) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    for (const std::string& text : {kTyped, kPasted}) {
        SCOPED_TRACE(text);
        {
            TextTarget target;
            const std::size_t recording = count("recording-state-changed", "\"recording\"");
            press();
            const auto pressed = Clock::now();
            ASSERT_TRUE(orvane::testing::eventually(
                [&] { return count("recording-state-changed", "\"recording\"") > recording; },
                10s));
            // The service is done before the user lets go.
            ASSERT_NO_FATAL_FAILURE(answer_and_await(text));
            std::this_thread::sleep_until(pressed + 2s);
            ASSERT_NO_FATAL_FAILURE(expect_held_and_nothing_typed(target));
            release();
            ASSERT_NO_FATAL_FAILURE(expect_once(target, text));
        }
        ASSERT_NO_FATAL_FAILURE(next_dictation_succeeds());
    }
}

TEST_F(HeldKeys, AHoldBeyondTheBoundKeepsTheTextOutOfTheGrabAndInTheHistory) {
    text_input_timing.keyboard.keys_up_wait = 1500ms;
    ASSERT_NO_FATAL_FAILURE(start_silent());
    {
        TextTarget target;
        // The answer at 1 s waits 1.5 s; the keys stay down until 4 s.
        ASSERT_NO_FATAL_FAILURE(dictate_and_press_again(kPasted, 4s));
        ASSERT_NO_FATAL_FAILURE(expect_held_and_nothing_typed(target));
        ASSERT_NO_FATAL_FAILURE(await_history());
        release();
        // Nothing is typed later either, and the text is in the history.
        EXPECT_EQ(text_after(target, 1s), "");
        const auto entry = orvane::history::history_get_recent(*state->history, 1).at(0);
        EXPECT_EQ(entry.response_text, kPasted);
        EXPECT_FALSE(key_down(keyboard.display, XK_Control_L));
    }
    ASSERT_NO_FATAL_FAILURE(next_dictation_succeeds());
}

}  // namespace
