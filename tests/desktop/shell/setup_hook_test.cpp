// The desktop's setup hook: run once on the main thread before the loop
// handles anything else, and a failure ends the loop with its message.
#include <gtest/gtest.h>

#include <thread>

#include "app_config/app_context.hpp"
#include "app_config/embedded_ui.hpp"
#include "platform/windows.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

TEST(SetupHook, FailureEndsTheLoopWithItsMessageAfterOneCallOnTheMainThread) {
    static char name[] = "desktop_shell";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    TempDir data;
    int calls = 0;
    std::thread::id called_on;
    platform::DesktopOptions options;
    options.data_dir = data.path();
    options.invoke = [](platform::Invocation&) { return false; };
    options.setup = [&](const std::shared_ptr<platform::DesktopApp>& app) {
        ++calls;
        called_on = std::this_thread::get_id();
        EXPECT_NE(app, nullptr);
        return core::Result<void>::failure("tray icon could not be created");
    };
    auto desktop =
        platform::make_desktop_app(app_config::build_app_context(app_config::embedded_ui_assets()),
                                   std::move(options), argc, argv);
    EXPECT_EQ(desktop->run(), platform::DesktopApp::kSetupFailed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(called_on, std::this_thread::get_id());
    EXPECT_EQ(desktop->setup_error(), "tray icon could not be created");
}

}  // namespace
}  // namespace orvane::testing
