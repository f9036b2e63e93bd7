// Dictation on an X server whose keys come from a keyboard device of its own
// (support/nested_display.hpp): a key that XTest holds stays down after the
// user has let go of the real one.
#include <cstdlib>
#include <memory>
#include <thread>

#include "answering.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include "support/nested_display.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::keys_held_by_devices;
using orvane::testing::NestedDisplay;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

const std::string kPasted = "你好世界 hello world 12345";

class DictationNestedKeyboard : public AnsweredDictation {
  protected:
    void SetUp() override {
        nested = std::make_unique<NestedDisplay>();
        ASSERT_TRUE(nested->ready()) << "Xephyr did not start";
    }
    // Everything that holds a connection to the nested server goes before it.
    void TearDown() override {
        keyboard.release({XK_Control_L, XK_space});
        AnsweredDictation::TearDown();
        shortcut.reset();
        state.reset();
        app.reset();
        nested.reset();
    }
    std::unique_ptr<NestedDisplay> nested;
};

TEST_F(DictationNestedKeyboard, ControlHeldThroughAnAnswerThenAPasteLeavesNoKeyDown) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    TextTarget target;
    nested->focus_on_outer();

    // Space comes up and ends the recording; Control stays down through the
    // answer and 1.5 s beyond it.
    const std::size_t processing = processing_announced();
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    std::this_thread::sleep_for(500ms);
    keyboard.key(XK_space, false);
    ASSERT_NO_FATAL_FAILURE(await_processing(processing));
    answer_now("ok");
    std::this_thread::sleep_for(1500ms);
    keyboard.key(XK_Control_L, false);
    EXPECT_TRUE(target.wait_for_text("ok", 10s)) << "got: " << target.text();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 10s));

    // The next answer is pasted exactly, and no key is left down.
    ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
    EXPECT_TRUE(target.wait_for_text("ok" + kPasted, 10s)) << "got: " << target.text();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 2; }, 10s));
    EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
    EXPECT_TRUE(orvane::testing::eventually(
        [&] { return keys_held_by_devices(nested->display()).empty(); }, 3s))
        << "still down: " << keys_held_by_devices(nested->display()).front();
}

}  // namespace
