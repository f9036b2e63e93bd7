// The answer's two roads into the focused window: a short one typed, a long
// one pasted with the user's clipboard text put back afterwards; and the
// panel that comes and goes around the dictation while the user's window
// keeps the focus.
#include <algorithm>
#include <thread>

#include "answering.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::ClipboardOwner;
using orvane::testing::TextTarget;
using orvane::testing::dictation::active_window;
using orvane::testing::dictation::ActiveWindowWatch;
using orvane::testing::dictation::AnsweredDictation;
using orvane::testing::dictation::DesktopDictation;

TEST_F(DesktopDictation, ShortAnswerIsTypedIntoTheFocusedWindow) {
    // 3 bytes: under the paste threshold of 6.
    const std::string answer = "好";
    ASSERT_NO_FATAL_FAILURE(start(answer));
    // A window that ignores Control+V receives the answer only if it is typed.
    TextTarget target({"--no-paste"});
    ClipboardOwner owner({"--text", "the user's own clip"});
    keyboard.hold_control_space(500ms);
    EXPECT_TRUE(target.wait_for_text(answer, 10s)) << "got: " << target.text();
    // Typing leaves the clipboard with its owner.
    EXPECT_EQ(orvane::testing::read_clipboard_text(), "the user's own clip");
}

TEST_F(AnsweredDictation, PastedAnswerLeavesTheUsersClipboardAndFocusAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    // 6 bytes or more: pasted.
    const std::string answer = "你好世界 hello world";
    TextTarget target;
    ClipboardOwner owner({"--text", "the user's own clip"});
    ASSERT_EQ(active_window(keyboard.display), target.window());

    // The user's window stays the active one from the press until the text
    // is in it, the panel's showing included.
    ActiveWindowWatch watch(target.window());
    const std::size_t processing = processing_announced();
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    EXPECT_TRUE(app->wait_for_window_requests(3, 5s));
    std::this_thread::sleep_for(500ms);
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);
    ASSERT_NO_FATAL_FAILURE(await_processing(processing));
    // The panel is still up while the service works on the answer.
    EXPECT_EQ(app->window_requests().back().op, "focus");
    answer_now(answer);
    EXPECT_TRUE(target.wait_for_text(answer, 10s)) << "got: " << target.text();
    EXPECT_EQ(watch.stop(), 0u) << "another window became active";

    EXPECT_TRUE(orvane::testing::wait_for_clipboard("the user's own clip"));

    // Shown on top (its window never takes the focus, whatever is asked of
    // it), and hidden once the answer was in and recorded.
    ASSERT_TRUE(app->wait_for_window_requests(4, 5s));
    const auto requests = app->window_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].op, "set_always_on_top");
    EXPECT_EQ(requests[0].detail, "true");
    EXPECT_EQ(requests[1].op, "show");
    EXPECT_EQ(requests[2].op, "focus");
    EXPECT_EQ(requests[3].op, "hide");
    for (const auto& request : requests) EXPECT_EQ(request.label, "main");
    const auto timeline = app->timeline();
    const auto updated = std::find_if(timeline.begin(), timeline.end(), [](const std::string& l) {
        return l.rfind("emit history-updated", 0) == 0;
    });
    const auto hidden = std::find(timeline.begin(), timeline.end(), "window hide main");
    EXPECT_LT(updated, hidden);
    EXPECT_EQ(history_size(), 1u);
}

}  // namespace
