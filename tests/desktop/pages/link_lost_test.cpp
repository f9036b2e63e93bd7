// The link to the speech service lost while a stopped dictation waits for
// its answer: no answer can come any more, so the panel shows the loss at
// once, like any other failure, and the next press connects anew.
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

constexpr const char* panel_state =
    "return document.querySelector('[data-panel-state]')?.dataset.panelState ?? '';";

TEST_F(PagesTest, ALinkLostWhileProcessingFailsTheDictationAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    service->set_answer_stops(false);
    program->use_window("main");

    const std::size_t frames = service->stats().binary_messages;
    keyboard.press({XK_Control_L, XK_space});
    const bool recorded =
        poll([&] { return service->stats().binary_messages >= frames + 25; }, 20s);
    keyboard.release({XK_Control_L, XK_space});
    ASSERT_TRUE(recorded) << "no recording reached the service";
    ASSERT_TRUE(service->wait_until(
        [](const FakeServiceStats& s) { return s.stop_arrivals.size() == 1; }, 20s));
    ASSERT_TRUE(program->wait_for(
        "return document.querySelector('[data-panel-state]')?.dataset.panelState === "
        "'processing';",
        10s))
        << program->execute(panel_state).dump();

    const auto cut = std::chrono::steady_clock::now();
    service->drop_sessions();
    ASSERT_TRUE(program->wait_for(
        "return document.querySelector('[data-panel-state]')?.dataset.panelState === 'error';",
        15s))
        << program->execute(panel_state).dump();
    const auto shown_after = std::chrono::steady_clock::now() - cut;
    EXPECT_EQ(
        program->execute("return document.querySelector('[data-status]').textContent.trim();"),
        "录音连接已中断");
    EXPECT_LT(shown_after, 1s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count() << " ms";
    std::printf("[ figure ] link lost to error shown: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()));
    // The error clears itself and the panel hides.
    EXPECT_TRUE(poll([&] { return !panel_shown(); }, 10s));

    // The next press connects anew and is answered.
    service->set_answer_stops(true);
    ASSERT_TRUE(dictate({XK_Control_L, XK_space}));
    EXPECT_EQ(service->stats().sessions_opened, 2u);
}

}  // namespace
}  // namespace orvane::testing::pages
