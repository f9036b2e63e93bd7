// The real program with two accounts on the fake service and its sign-ins in
// a real gnome-keyring (the suite's wrapper starts one): a log out or a
// second login while a refresh is still on its way, and two data folders
// side by side, each restarted to see what it kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/credentials_libsecret.hpp"
#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAnn = "a@example.com";
constexpr const char* kBen = "b@example.com";

std::filesystem::path desktop_dir() {
    const char* dir = std::getenv("ORVANE_DESKTOP_DIR");
    return dir ? dir : std::filesystem::temp_directory_path();
}

// Waits for `done` (a check of this process's own state), up to `timeout`.
bool await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The keyring entry of a data folder as the Secret Service holds it, or "".
std::string keyring_secret(const std::filesystem::path& folder) {
    platform::linux::LibsecretCredentialStore store;
    auto entry = store.entry(platform::CredentialName{
        std::string(token_storage::kKeyringService), std::string(token_storage::kKeyringUser),
        token_storage::keyring_folder(folder), false});
    if (!entry.ok()) return {};
    auto read = entry.value()->read_secret();
    return read.status == platform::CredentialStatus::Ok ? read.secret : std::string();
}

// One run of the program on one data folder: the default one (no
// XDG_DATA_HOME), or <data_home>/orvane.
class Program {
  public:
    explicit Program(std::optional<std::filesystem::path> data_home, const std::string& name)
        : data_home_(std::move(data_home)), launch_dir_(desktop_dir() / ("launch-" + name)) {
        std::filesystem::create_directories(launch_dir_);
        const char* before = std::getenv("XDG_DATA_HOME");
        const std::optional<std::string> saved =
            before ? std::optional<std::string>(before) : std::nullopt;
        if (data_home_)
            ::setenv("XDG_DATA_HOME", data_home_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = launch_dir_ / "webdriver.log";
        options.launcher_dir = launch_dir_;
        session_ = std::make_unique<ProgramSession>(std::move(options));
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        if (session_->ready()) session_->use_window("settings");
    }

    bool ready() const { return session_->ready(); }
    std::string failure() const { return session_->failure(); }
    ProgramSession& session() { return *session_; }
    nlohmann::json invoke(const std::string& command,
                          const nlohmann::json& args = nlohmann::json::object()) {
        return session_->invoke(command, args);
    }
    nlohmann::json login(const std::string& email, const std::string& password) {
        return invoke("login", {{"email", email}, {"password", password}});
    }
    nlohmann::json auth_state() { return invoke("get_auth_state")["value"]; }
    // The e-mail of the profile the service answers, or the failure.
    std::string profile_email() {
        const auto profile = invoke("get_user_profile");
        if (!profile.value("ok", false)) return "failed: " + profile.dump();
        return profile["value"].value("email", "");
    }

  private:
    std::optional<std::filesystem::path> data_home_;
    std::filesystem::path launch_dir_;
    std::unique_ptr<ProgramSession> session_;
};

class AccountsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The refresh's outcome is read from the program's log.
        ::setenv("ORVANE_LOG", "warn,orvane::api_client=info,orvane::application=info", 1);
        rest = new FakeRest();
        rest->add_account({kAnn, "secret-pass-1", "user-1", std::string("Ann"), "pro"});
        rest->add_account({kBen, "secret-pass-2", "user-2", std::string("Ben"), "free"});
        service = new FakeService();
        rest->serve_on(*service);
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
        delete rest;
        rest = nullptr;
    }
    void TearDown() override { rest->clear_scripts(); }

    // A data folder of this test: <desktop>/<name>/orvane, with the fake
    // service as its server.
    static std::filesystem::path data_home(const std::string& name) {
        const auto home = desktop_dir() / name;
        prepare(home / "orvane");
        return home;
    }
    static void prepare(const std::filesystem::path& folder) {
        auto settings = settings::SettingsStorage::load(folder);
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
    }

    // Signs in as Ann into a slow refresh: the page connects at once after a
    // login, the upgrade is refused with 403 and the refresh that follows is
    // answered only once the test calls await_the_refresh (a minute at most),
    // so what the test does meanwhile happens during the refresh however busy
    // the machine is. Back once the refresh has reached the service.
    // `refused`: the service refuses the refresh token (as one revoked).
    static void sign_in_into_a_slow_refresh(Program& program, bool refused = false) {
        const auto refreshes = rest->requests_to("POST", "/api/auth/refresh").size();
        service->refuse_upgrades(403, 1);
        FakeRest::Scripted slow{401, R"({"detail":"Invalid refresh token"})"};
        held_refresh = std::make_shared<std::atomic<bool>>(false);
        slow.late = 60s;
        slow.released = held_refresh;
        slow.as_unscripted = !refused;
        rest->script("POST", "/api/auth/refresh", slow);
        const auto login = program.login(kAnn, "secret-pass-1");
        ASSERT_EQ(login.value("ok", false), true) << login.dump();
        ASSERT_TRUE(await([&] {
            return rest->requests_to("POST", "/api/auth/refresh").size() > refreshes;
        })) << "the refresh never came";
    }
    // How many refresh answers the program of `folder` has dealt with, by the
    // lines logged once that is done: granted and kept, refused, or not kept.
    static std::size_t refresh_answers(const std::filesystem::path& folder) {
        const std::string log = read_program_logs(folder);
        std::size_t n = 0;
        for (const char* marker :
             {"Token refreshed, retrying connection...", "Token refresh failed: Token 刷新失败",
              "Token refresh answer came after a sign-out or a newer sign-in"}) {
            for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
                ++n;
        }
        return n;
    }
    static void await_the_refresh(const std::filesystem::path& folder, std::size_t answers_before) {
        if (held_refresh) held_refresh->store(true);
        EXPECT_TRUE(await([&] { return refresh_answers(folder) > answers_before; }))
            << "the refresh was never answered:\n"
            << read_program_logs(folder);
    }
    static bool await_connected(Program& program) {
        return await([&] {
            return program.invoke("get_connection_state")["value"].value("state", "") ==
                   "connected";
        });
    }

    static inline std::shared_ptr<std::atomic<bool>> held_refresh;
    static inline FakeRest* rest = nullptr;
    static inline FakeService* service = nullptr;
};

TEST_F(AccountsTest, ALogOutDuringASlowRefreshStaysSignedOutAlsoAfterARestart) {
    const auto home = data_home("logout-during-refresh");
    const auto folder = home / "orvane";
    {
        Program program(home, "logout-1");
        ASSERT_TRUE(program.ready()) << program.failure();
        const auto sessions_before = service->stats().sessions_opened;

        sign_in_into_a_slow_refresh(program);
        ASSERT_EQ(program.auth_state()["keyringAvailable"], true)
            << "the suite's keyring did not start";
        const auto logout = program.invoke("logout");
        ASSERT_EQ(logout.value("ok", false), true) << logout.dump();
        await_the_refresh(folder, 0);
        EXPECT_NE(read_program_logs(folder).find(
                      "Token refresh answer came after a sign-out or a newer sign-in"),
                  std::string::npos);

        EXPECT_EQ(program.auth_state()["isLoggedIn"], false);
        EXPECT_TRUE(program.auth_state()["email"].is_null()) << program.auth_state().dump();
        EXPECT_EQ(program.profile_email().rfind("failed: ", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder / "token_metadata.json"))
            << read_file(folder / "token_metadata.json");
        EXPECT_EQ(keyring_secret(folder), "");
        EXPECT_EQ(service->stats().sessions_opened, sessions_before) << "a connection was made";
    }
    Program restarted(home, "logout-2");
    ASSERT_TRUE(restarted.ready()) << restarted.failure();
    EXPECT_EQ(restarted.auth_state()["isLoggedIn"], false) << restarted.auth_state().dump();
    EXPECT_TRUE(restarted.auth_state()["email"].is_null()) << restarted.auth_state().dump();
}

// Ann's refresh lands after her log out and Ben's login, granted or refused: Ben stays signed in,
// and everything from his login on, before and after a restart, is his.
TEST_F(AccountsTest, TheNextUserWorksOnTheirOwnAccountAfterTheOldRefreshLands) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the old refresh is refused" : "the old refresh is granted");
        const std::string name = refused ? "second-refused" : "second-granted";
        const auto home = data_home(name);
        const auto folder = home / "orvane";
        std::string ben_token;
        {
            Program program(home, name + "-1");
            ASSERT_TRUE(program.ready()) << program.failure();
            sign_in_into_a_slow_refresh(program, refused);

            ASSERT_EQ(program.invoke("logout").value("ok", false), true);
            const auto login = program.login(kBen, "secret-pass-2");
            ASSERT_EQ(login.value("ok", false), true) << login.dump();
            // The refresh was answered when it came: Ben's login issued the
            // last token.
            ben_token = rest->last_access_token();
            const auto from = rest->request_count();
            const auto upgrades_from = service->stats().upgrades.size();
            await_the_refresh(folder, 0);
            // Ben's page connects as soon as the old call has ended.
            EXPECT_TRUE(await_connected(program));

            EXPECT_EQ(program.auth_state()["isLoggedIn"], true);
            EXPECT_EQ(program.auth_state()["email"], kBen);
            EXPECT_EQ(program.profile_email(), kBen);
            const auto quota = program.invoke("get_user_quota");
            EXPECT_EQ(quota["value"]["tier"], "free") << quota.dump();
            const auto connect = program.invoke("connect_to_server");
            EXPECT_EQ(connect.value("ok", false), true) << connect.dump();
            EXPECT_NE(keyring_secret(folder).find('"' + ben_token + '"'), std::string::npos)
                << keyring_secret(folder);

            // Every call after Ben's login carried Ben's token, the upgrade too.
            const auto requests = rest->requests();
            for (std::size_t i = from; i < requests.size(); ++i) {
                const auto bearer = requests[i].header("Authorization");
                if (bearer) EXPECT_EQ(*bearer, "Bearer " + ben_token) << requests[i].target;
            }
            const auto upgrades = service->stats().upgrades;
            ASSERT_GT(upgrades.size(), upgrades_from);
            for (std::size_t i = upgrades_from; i < upgrades.size(); ++i) {
                for (const auto& [header, value] : upgrades[i].headers)
                    if (header == "Authorization") EXPECT_EQ(value, "Bearer " + ben_token);
            }
        }
        Program restarted(home, name + "-2");
        ASSERT_TRUE(restarted.ready()) << restarted.failure();
        EXPECT_EQ(restarted.auth_state()["email"], kBen);
        EXPECT_EQ(restarted.profile_email(), kBen);
    }
}

// The default data folder (no XDG_DATA_HOME) and another one, at the same
// time: each program keeps its own sign-in across restarts, and a log out in
// the default folder leaves the other signed in.
TEST_F(AccountsTest, TwoDataFoldersSideBySideKeepTheirOwnSignIns) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    const auto default_folder = std::filesystem::path(home) / ".local" / "share" / "orvane";
    prepare(default_folder);
    const auto other_home = data_home("other-folder");
    {
        Program ann(std::nullopt, "default-1");
        Program ben(other_home, "other-1");
        ASSERT_TRUE(ann.ready()) << ann.failure();
        ASSERT_TRUE(ben.ready()) << ben.failure();
        ASSERT_EQ(ann.login(kAnn, "secret-pass-1").value("ok", false), true);
        ASSERT_EQ(ben.login(kBen, "secret-pass-2").value("ok", false), true);
        ASSERT_EQ(ann.auth_state()["keyringAvailable"], true)
            << "the suite's keyring did not start";
        EXPECT_EQ(ann.profile_email(), kAnn);
        EXPECT_EQ(ben.profile_email(), kBen);
    }
    {
        Program ann(std::nullopt, "default-2");
        Program ben(other_home, "other-2");
        ASSERT_TRUE(ann.ready()) << ann.failure();
        ASSERT_TRUE(ben.ready()) << ben.failure();
        EXPECT_EQ(ann.auth_state()["email"], kAnn);
        EXPECT_EQ(ann.profile_email(), kAnn);
        EXPECT_EQ(ben.auth_state()["email"], kBen);
        EXPECT_EQ(ben.profile_email(), kBen);

        ASSERT_EQ(ann.invoke("logout").value("ok", false), true);
        EXPECT_EQ(ann.auth_state()["isLoggedIn"], false);
        EXPECT_EQ(ben.profile_email(), kBen);
    }
    Program ben(other_home, "other-3");
    ASSERT_TRUE(ben.ready()) << ben.failure();
    EXPECT_EQ(ben.auth_state()["isLoggedIn"], true) << ben.auth_state().dump();
    EXPECT_EQ(ben.profile_email(), kBen);
}

}  // namespace
}  // namespace orvane::testing
