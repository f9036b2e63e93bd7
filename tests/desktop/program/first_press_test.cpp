// The first dictation after a start, as a signed-in user makes it: the
// hidden recorder panel's page finishes its start by itself, and the first
// press of the shortcut (a real key event) shows the recording state, never
// the signed-out hint. Recorded from the test microphone, answered by the
// fake service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/line_process.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/temp_dir.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include "support/xtest_keyboard.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// An environment variable set for the test and put back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class FirstPressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test microphone: the sound server of the caller when it has
        // one, else a private one that lives as long as this helper (it ends
        // when its input closes).
        microphone = std::make_unique<LineProcess>(std::vector<std::string>{
            std::string(ORVANE_TEST_DATA_DIR) + "/../support/with-test-microphone", "/bin/sh", "-c",
            "echo \"$PULSE_SERVER\"; exec cat >/dev/null"});
        const auto server = microphone->read_line(std::chrono::steady_clock::now() + 60s);
        ASSERT_TRUE(server && !server->empty()) << "the test microphone did not start";
        pulse = std::make_unique<ScopedEnv>("PULSE_SERVER", *server);
        // A data folder of its own, so that the suite's other program keeps
        // its fresh one.
        data_home = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir / "data").string());
        log_level = std::make_unique<ScopedEnv>("ORVANE_LOG", "info");

        rest.add_account({email, password, "user-3", std::string("Ann Example"), "pro"});
        service = std::make_unique<FakeService>(FakeServiceOptions{});
        rest.serve_on(*service);
        auto settings = settings::SettingsStorage::load(session_data_dir());
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
    }

    void TearDown() override {
        // The sign-in lives in the desktop's Secret Service, which the
        // suite's other tests share: it goes with a sign-out.
        if (!program) start();
        if (program && program->ready()) {
            program->use_window("settings");
            program->invoke("logout");
        }
        program.reset();
    }

    void start() {
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        launch = std::make_unique<TempDir>();
        options.log_file = launch->path() / "webdriver.log";
        options.launcher_dir = launch->path();
        program = std::make_unique<ProgramSession>(std::move(options));
    }

    std::string logs() { return read_program_logs(session_data_dir()); }

    TempDir dir;
    std::unique_ptr<LineProcess> microphone;
    std::unique_ptr<ScopedEnv> pulse, data_home, log_level;
    const std::string email = "ann@example.com";
    const std::string password = "secret-pass-3";
    FakeRest rest;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<TempDir> launch;
    std::unique_ptr<ProgramSession> program;
    XTestKeyboard keyboard;
};

TEST_F(FirstPressTest, TheFirstPressAfterAStartShowsTheRecordingStateSignedIn) {
    // The shortcut is taken once the set-up has run, which logs this last.
    start();
    ASSERT_TRUE(program->ready()) << program->failure();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (logs().find("Starting power mode watcher") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(logs().find("Starting power mode watcher"), std::string::npos) << logs();
    // The hidden panel's page ends its start by itself: nothing in it waits
    // for the window to be shown.
    program->use_window("main");
    ASSERT_TRUE(program->wait_for("return document.documentElement.dataset.started === 'true';"))
        << "the panel's start never ended; panel: "
        << program->execute("return document.body.innerText;").dump();
    // Signed in as at a first start (this desktop has no Secret Service to
    // keep a sign-in from an earlier run).
    program->use_window("settings");
    const auto login = program->invoke("login", {{"email", email}, {"password", password}});
    ASSERT_EQ(login.value("ok", false), true) << login.dump();
    program->use_window("main");
    // Every state the panel takes from here on.
    program->execute(R"JS(
      const panel = document.querySelector('.floating-panel');
      window.__panelStates = [panel.dataset.panelState];
      new MutationObserver(() => window.__panelStates.push(panel.dataset.panelState))
        .observe(panel, {attributes: true, attributeFilter: ['data-panel-state']});
    )JS");

    keyboard.press({XK_Control_L, XK_space});
    const bool recording = program->wait_for(
        "return document.querySelector('.floating-panel')?.dataset.panelState === 'recording';",
        20s);
    const auto states = program->execute("return window.__panelStates;");
    keyboard.release({XK_Control_L, XK_space});
    EXPECT_TRUE(recording) << states.dump() << "\n" << logs();
    for (const auto& state : states)
        EXPECT_NE(state.get<std::string>(), "signed-out") << states.dump();
    EXPECT_TRUE(
        program->wait_for("return ['processing', 'idle'].includes("
                          "document.querySelector('.floating-panel')?.dataset.panelState);"))
        << program->execute("return window.__panelStates;").dump();
}

}  // namespace
}  // namespace orvane::testing
