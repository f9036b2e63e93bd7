// A page call that the service keeps waiting, and the window left alone
// after its answer: the program lives on. The web view reads an answer in a
// JavaScript context it replaces after ten seconds without use, so the
// answer of a call that took longer than that comes after the replacement.
// Once under WebDriver (a sign-in held open), once as a user starts the
// program, without the driver (the account summary a signed-in start loads,
// held open).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "settings/settings_storage.hpp"
#include "support/eventually.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/spawned_program.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// The REST client's own time-out: the held call is answered (as failed) this
// long after it was made, well past the ten seconds after which the web view
// replaces the context it reads answers in.
constexpr auto kClientTimeOut = 30s;
// How long the window is left alone after the slow answer: past the next
// replacement, when the engine of a mixed-up context goes.
constexpr auto kLeftAlone = 20s;

const std::string kEmail = "slow@example.com";
const std::string kPassword = "secret-pass-9";

std::string log_text() { return read_program_logs(session_data_dir()); }

class SlowCall : public ::testing::Test {
  protected:
    void SetUp() override {
        rest.add_account({kEmail, kPassword, "user-9", std::string("Sam"), "pro"});
        service = std::make_unique<FakeService>();
        rest.serve_on(*service);
        auto settings = settings::SettingsStorage::load(session_data_dir());
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
    }

    void TearDown() override {
        // The sign-in lives in the desktop's Secret Service: the next test
        // starts signed out.
        rest.clear_scripts();
        driven.reset();
        ProgramSession session(options());
        if (session.ready()) {
            session.use_window("settings");
            session.invoke("logout");
        }
    }

    ProgramSessionOptions options() {
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        launch = std::make_unique<TempDir>();
        options.log_file = launch->path() / "webdriver.log";
        options.launcher_dir = launch->path();
        return options;
    }

    // The next such request is never answered.
    void hold_the_next(const std::string& method, const std::string& path) {
        FakeRest::Scripted held;
        held.never_answer = true;
        rest.script(method, path, held);
    }

    FakeRest rest;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<TempDir> launch;
    std::unique_ptr<ProgramSession> driven;
};

TEST_F(SlowCall, UnderTheDriverASignInHeldOpenAndTheWindowLeftAloneAfterItsAnswer) {
    driven = std::make_unique<ProgramSession>(options());
    ASSERT_TRUE(driven->ready()) << driven->failure();
    driven->use_window("settings");
    ASSERT_TRUE(driven->wait_for("return !!window.__ORVANE_IPC__;"));
    hold_the_next("POST", "/api/auth/login");
    // Not through WebDriver's own wait for a script: the answer comes later
    // than the driver waits by default.
    driven->execute(
        "window.__slowAnswer = null; window.__ORVANE_IPC__.invoke('login', {email: arguments[0], "
        "password: arguments[1]}).then((v) => { window.__slowAnswer = {ok: true, value: v}; }, "
        "(e) => { window.__slowAnswer = {ok: false, error: String(e)}; }); return true;",
        {kEmail, kPassword});
    ASSERT_TRUE(
        eventually_slow([&] { return driven->execute("return window.__slowAnswer;").is_object(); },
                        kClientTimeOut + 30s));
    const auto answer = driven->execute("return window.__slowAnswer;");
    EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
    EXPECT_NE(answer.value("error", "").find("请求失败"), std::string::npos) << answer.dump();
    EXPECT_FALSE(eventually_slow([&] { return driven->exit_status().has_value(); }, kLeftAlone))
        << "ended with status " << driven->exit_status().value_or(-1) << "\n"
        << log_text();
    // And it still answers the page.
    const auto state = driven->invoke("get_auth_state");
    EXPECT_EQ(state.value("ok", false), true) << state.dump();
}

TEST_F(SlowCall, WithoutTheDriverTheAccountSummaryHeldOpenAndTheWindowLeftAloneAfterItsAnswer) {
    // The sign-in is kept from an earlier run in the keyring the suite's
    // wrapper starts.
    if (!std::getenv("ORVANE_TEST_KEYRING_BUS")) GTEST_SKIP() << "no test keyring";
    // Signed in once, under the driver.
    {
        ProgramSession session(options());
        ASSERT_TRUE(session.ready()) << session.failure();
        session.use_window("settings");
        const auto login = session.invoke("login", {{"email", kEmail}, {"password", kPassword}});
        ASSERT_EQ(login.value("ok", false), true) << login.dump();
    }
    // Started as a user starts it: the signed-in page loads the account
    // summary, which nobody answers until the REST client gives up.
    hold_the_next("GET", "/api/users/me");
    const auto summaries = rest.requests_to("GET", "/api/users/me").size();
    SpawnedProgram program({ORVANE_BINARY});
    ASSERT_TRUE(eventually_slow(
        [&] { return rest.requests_to("GET", "/api/users/me").size() > summaries; }, 60s))
        << log_text();
    // Nothing of the page to watch without the driver: the answer reaches
    // it when the client gives up, and the window is left alone after that.
    EXPECT_FALSE(eventually_slow([&] { return !program.running(); }, kClientTimeOut + kLeftAlone))
        << "ended with status " << program.exit_status().value_or(-1) << "\n"
        << log_text();
}

}  // namespace
}  // namespace orvane::testing
