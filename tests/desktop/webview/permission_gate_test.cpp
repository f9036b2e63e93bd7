// The start-up permission gate of the real program, which asks the web view
// itself for a microphone: where the web view finds one (the test
// microphone, a plain source as on an ordinary desktop), the permission
// guide does not open; where it finds none, the guide opens and shows the
// microphone missing, agreeing with the gate, and offers no way on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/settings_storage.hpp"
#include "support/program_session.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

struct GateCase {
    const char* name;
    bool microphone;  // the test microphone, else no sound server at all
};

class PermissionGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(PermissionGate, OpensTheGuideOnlyWhenTheWebViewFindsNoMicrophone) {
    const GateCase& c = GetParam();
    TempDir dir;
    for (const char* sub : {"run", "data"}) std::filesystem::create_directory(dir / sub);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("ORVANE_LOG", "warn", 1);
    const char* pulse = std::getenv("PULSE_SERVER");
    ASSERT_TRUE(pulse && *pulse) << "no test microphone (the suite wrapper starts one)";
    const std::string test_microphone = pulse;
    if (!c.microphone) ::setenv("PULSE_SERVER", (dir / "run" / "no-sound-server").c_str(), 1);
    auto settings = settings::SettingsStorage::load(dir / "data" / "orvane");
    ASSERT_TRUE(settings->set_ui_language("en").ok());

    ProgramSessionOptions options;
    options.binary = ORVANE_BINARY;
    options.log_file = dir / "webdriver.log";
    options.launcher_dir = dir.path();
    auto program = std::make_unique<ProgramSession>(std::move(options));
    ::setenv("PULSE_SERVER", test_microphone.c_str(), 1);
    ASSERT_TRUE(program->ready()) << program->failure();
    program->use_window("settings");
    const auto text = [&] { return program->execute("return document.body.innerText;").dump(); };
    ASSERT_TRUE(
        program->wait_for("const g = document.querySelector('[data-gate]')?.dataset.gate;"
                          " return !!g && g !== 'checking';"))
        << text();

    // The web view's own answer, asked as the gate asks it; once it is in,
    // the gate's probe, asked earlier, has answered too.
    const bool sees = program->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      navigator.mediaDevices.getUserMedia({ audio: true }).then(
        (stream) => { stream.getTracks().forEach((t) => t.stop()); done(true); },
        () => done(false));
    )JS") == true;
    ASSERT_EQ(sees, c.microphone);

    if (c.microphone) {
        EXPECT_TRUE(
            program->wait_for("return !!document.querySelector('[data-login-card] #email');"))
            << text();
        EXPECT_FALSE(
            program->execute("return !!document.querySelector('[data-permission-guide]');") == true)
            << text();
        return;
    }
    ASSERT_TRUE(program->wait_for("return !!document.querySelector('[data-permission-guide]');"))
        << text();
    // check_permissions reports the microphone granted on this platform; the
    // guide follows the gate's own probe, which found none.
    ASSERT_TRUE(program->wait_for(
        "return !!document.querySelector('[data-permission=microphone] [data-grant=microphone]');"))
        << text();
    EXPECT_EQ(
        program->execute("return document.querySelector('[data-permission=microphone] [data-pill]')"
                         ".textContent.trim();"),
        "Action needed");
    EXPECT_EQ(
        program->execute("return document.querySelector('[data-status]').textContent.trim();"),
        "Action needed");
    EXPECT_FALSE(program->execute("return !!document.querySelector('[data-continue]');") == true);
}

INSTANTIATE_TEST_SUITE_P(Microphones, PermissionGate,
                         ::testing::Values(GateCase{"TestMicrophone", true},
                                           GateCase{"NoSoundServer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
