// Every dictation test grabs the shortcut anew: what a finished dictation
// leaves behind (the processing time-out still waiting, the connection still
// open) must not keep the grab of its test alive.
#include "dictation_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::TextTarget;

// The fixture run by hand, so one test can go through it twice.
struct Dictation : orvane::testing::dictation::DesktopDictation {
    void TestBody() override {}
    using DesktopDictation::keyboard;
    using DesktopDictation::start;
    using DesktopDictation::TearDown;
};

TEST(DictationFixture, ShortcutGrabEndsWithEachDictationTest) {
    const std::string answer = "你好世界 hello world";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto run = std::make_unique<Dictation>();
        ASSERT_NO_FATAL_FAILURE(run->start(answer));
        TextTarget target;
        run->keyboard.hold_control_space(300ms);
        EXPECT_TRUE(target.wait_for_text(answer, 10s)) << "got: " << target.text();
        run->TearDown();
    }
    // Nobody holds the combination any more.
    orvane::platform::linux::X11GlobalShortcut other;
    const auto shortcut = orvane::platform::parse_shortcut("Control+Space").value();
    EXPECT_TRUE(other.register_shortcut(shortcut).ok());
}

}  // namespace
