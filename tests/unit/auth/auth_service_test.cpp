/*
 * Drives the auth service against a fake REST backend, an in-memory credential store and a real
 * token folder on disk. A token travels from the token store into the REST client and from there
 * into the request's Authorization header; a rejected request comes back through
 * settle_rest_failure, which may sign the user out. The sign-in value taken before a request goes
 * along with its error, so a rejection can be matched to the sign-in it belongs to. The concurrent
 * tests run loads, logouts and profile calls on a Runtime of their own while the test thread waits
 * with time limits. The last test covers the warning shown when the keyring cannot be used.
 */
#include "application/services/auth_service.hpp"

#include <gtest/gtest.h>

#include "api_client/api_client.hpp"
#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/security.hpp"
#include "commands/auth.hpp"
#include "commands/user_data.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services {
namespace {

using spdlog::level::level_enum;
using testing::sync_await;

constexpr const char* kEmail = "ann@example.com";

// Members are initialised in declaration order and the later ones depend on it: record reads dir,
// service and credentials, and state is a reference into record. Moving record above any of those
// would use them before they are constructed.
class AuthServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rest.add_account({kEmail, "pw", "u1", std::nullopt, "free"});
        service.set_http_handler(rest.handler());
    }
    // Runs before the members are destroyed, so the token store and settings objects still exist
    // when their folder disappears.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A (re)start of the token store over the same credential store and folder.
    void open_tokens() {
        // Only the token store object is replaced; the credential store and folder carry over, so
        // whatever the new object knows must come from them. The REST client is not touched and
        // stays empty only if nothing has filled it yet.
        state.token_storage = std::make_shared<token_storage::TokenStorage>(dir, credentials);
    }

    // Static because it runs as the initialiser of the first member, when the rest of the fixture
    // does not exist yet. The process id and test name keep parallel runs apart, and the removal
    // clears what an earlier process with the same id may have left.
    static std::filesystem::path fresh_dir() {
        auto dir = std::filesystem::temp_directory_path() /
                   ("orvane-auth-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::filesystem::path dir = fresh_dir();
    testing::FakeRest rest;
    testing::FakeService service{testing::FakeService::Options{}};
    std::shared_ptr<platform::headless::MemoryCredentialStore> credentials =
        std::make_shared<platform::headless::MemoryCredentialStore>();
    // The connection slot stays empty: logout has nothing to close.
    std::shared_ptr<state::AppState> record = [this] {
        testing::AppStateOptions options;
        options.stores.api_client = std::make_shared<api_client::ApiClient>(service.base_url());
        options.stores.settings = settings::SettingsStorage::load(dir);
        options.stores.token_storage =
            std::make_shared<token_storage::TokenStorage>(dir, credentials);
        return testing::make_app_state(std::move(options));
    }();
    state::AppState& state = *record;
    platform::headless::HeadlessApp app;
    application::services::HeadlessTrayMenu tray;
};

TEST_F(AuthServiceTest, StoredTokenFromAnEarlierRunIsSentWithoutSignIn) {
    rest.grant_access_token(kEmail, "stored-tok");
    state.token_storage->save_tokens("stored-tok", "rt", kEmail);
    open_tokens();  // restart: the REST client starts empty

    sync_await(auth_service::ensure_token_loaded(state));
    auto profile = sync_await(state.api_client->get_user_info());
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(rest.requests().back().header("Authorization"),
              std::optional<std::string>("Bearer stored-tok"));
    EXPECT_EQ(sync_await(state.api_client->get_access_token()),
              std::optional<std::string>("stored-tok"));

    // A token already in the client is kept.
    sync_await(state.api_client->set_access_token(std::string("newer")));
    // The store still holds "stored-tok" here, so seeing "newer" afterwards shows that the load
    // fills an empty client and does not overwrite a filled one.
    sync_await(auth_service::ensure_token_loaded(state));
    EXPECT_EQ(sync_await(state.api_client->get_access_token()),
              std::optional<std::string>("newer"));
}

TEST_F(AuthServiceTest, NoTokenAnywhereFailsNotSignedInWithoutSignOut) {
    // Taken before the request even though there is no token, because settle_rest_failure needs
    // the sign-in the request ran under, not the one current when it fails.
    const auto sign_in = sync_await(auth_service::ensure_token_loaded(state));
    EXPECT_FALSE(sync_await(state.api_client->get_access_token()));
    auto r = sync_await(state.api_client->get_quota());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(sync_await(auth_service::settle_rest_failure(app, state, tray, sign_in, r.error())),
              "未登录");
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(tray.refresh_count(), 0u);
    // No request arrived at all, so the "未登录" error came from the client itself and not from a
    // server's refusal.
    EXPECT_EQ(rest.request_count(), 0u);
}

TEST_F(AuthServiceTest, RejectedCredentialsSignOutEverywhere) {
    rest.grant_access_token(kEmail, "tok");
    state.token_storage->save_tokens("tok", "rt", kEmail);
    // Makes sure the file is there first; without this the later check that it is gone could pass
    // on a file that was never written.
    ASSERT_TRUE(std::filesystem::exists(dir / "token_metadata.json"));
    // The token was granted above and would be accepted, so the 401 has to be scripted.
    rest.script("GET", "/api/users/me", {401, R"({"detail":"token revoked"})"});

    const auto sign_in = sync_await(auth_service::ensure_token_loaded(state));
    auto r = sync_await(state.api_client->get_user_info());
    ASSERT_FALSE(r.ok());
    const std::string shown =
        sync_await(auth_service::settle_rest_failure(app, state, tray, sign_in, r.error()));
    EXPECT_EQ(shown, R"(获取用户信息失败: {"detail":"token revoked"})");

    EXPECT_FALSE(state.token_storage->has_token());
    // Asks the credential store directly, under the key derived from this folder, so a token store
    // that merely forgot its own copy would not pass.
    EXPECT_FALSE(credentials->secret(token_storage::kKeyringService, token_storage::kKeyringUser,
                                     token_storage::keyring_folder(dir)));
    EXPECT_FALSE(std::filesystem::exists(dir / "token_metadata.json"));
    EXPECT_FALSE(sync_await(state.api_client->get_access_token()));
    EXPECT_EQ(app.events_named("auth-changed"),
              std::vector<std::string>{R"({"email":null,"isLoggedIn":false})"});
    EXPECT_EQ(tray.refresh_count(), 1u);
    EXPECT_FALSE(tray.last_saw_token());

    // Other failures pass unchanged and sign nobody out.
    EXPECT_EQ(sync_await(auth_service::settle_rest_failure(
                  app, state, tray, state.token_storage->sign_in(), "获取配额信息失败: down")),
              "获取配额信息失败: down");
    // Still one refresh, the one from the rejection above: the quota failure did not go through
    // the sign-out path.
    EXPECT_EQ(tray.refresh_count(), 1u);

    // A second rejection only clears again.
    core::logging::CaptureLog capture;
    // The sign-in is read again here because the earlier one has ended. With nothing left to
    // remove, the call still logs the clearing and sends a second auth-changed event.
    sync_await(auth_service::handle_auth_invalid(app, state, tray, state.token_storage->sign_in()));
    EXPECT_TRUE(capture.contains(level_enum::info, "Tokens cleared"));
    EXPECT_EQ(app.events_named("auth-changed").size(), 2u);
}

// A logout that begins just after the stored token was read for the REST
// client: the store is cleared at once, the cell only after the fill that read
// it, so the signed-out user's token does not survive in the client.
TEST_F(AuthServiceTest, TokenReadJustBeforeALogoutDoesNotOutliveIt) {
    rest.grant_access_token(kEmail, "tok");
    state.token_storage->save_tokens("tok", "rt", kEmail);
    open_tokens();  // restart: the REST client starts empty
    // The logout needs threads of its own, since the fill callback below blocks its thread while
    // it waits for the logout to progress.
    core::runtime::Runtime rt{2};
    // Declared outside the callback so that the logout can be awaited after the fill has returned.
    std::future<void> logout;
    sync_await(state.api_client->fill_access_token([&] {
        auto read = state.token_storage->get_access_token();
        logout = boost::asio::co_spawn(
            rt.executor(),
            [this]() -> boost::asio::awaitable<void> {
                co_await commands::auth::logout(app, state, tray);
            },
            boost::asio::use_future);
        // The logout's store clear goes through; its cell clear waits for this fill.
        EXPECT_TRUE(testing::eventually([&] { return !state.token_storage->has_token(); }));
        // A zero wait only polls. The store is already empty but the logout has not finished,
        // which shows it is held up at the client's token while the fill runs.
        EXPECT_EQ(logout.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        // Hands over the token read before the logout began, the stale value that the waiting
        // clear must then remove.
        return read;
    }));
    ASSERT_EQ(logout.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Rethrows anything the logout coroutine threw, which the wait alone would not reveal.
    logout.get();

    EXPECT_FALSE(sync_await(state.api_client->get_access_token()));
    EXPECT_FALSE(state.token_storage->has_token());
    // A later load must not bring the token back either: the store is empty, so the quota call
    // fails locally and no request is sent.
    sync_await(auth_service::ensure_token_loaded(state));
    auto quota = sync_await(state.api_client->get_quota());
    ASSERT_FALSE(quota.ok());
    EXPECT_EQ(quota.error(), "未登录");
    EXPECT_TRUE(rest.requests_to("GET", "/api/users/me/quota").empty());
}

// The same race left to the scheduler: a user-data command's token load and a
// logout on a runtime of several threads, in every order they happen to take.
// Whatever the order, once both are done the client carries no token.
TEST_F(AuthServiceTest, TokenLoadRacingALogoutNeverLeavesTheTokenBehind) {
    core::runtime::Runtime rt{4};
    for (int round = 0; round < 200; ++round) {
        // A distinct token per round, "tok-0" to "tok-199", put back because the previous round's
        // logout emptied the store.
        state.token_storage->save_tokens("tok-" + std::to_string(round), "rt", kEmail);
        auto load = boost::asio::co_spawn(
            rt.executor(),
            [this]() -> boost::asio::awaitable<void> {
                co_await auth_service::ensure_token_loaded(state);
            },
            boost::asio::use_future);
        auto logout = boost::asio::co_spawn(
            rt.executor(),
            [this]() -> boost::asio::awaitable<void> {
                co_await commands::auth::logout(app, state, tray);
            },
            boost::asio::use_future);
        // Both must be done before the client is inspected; between the two, a loaded token that
        // the logout has yet to clear would be legitimate.
        ASSERT_EQ(load.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_EQ(logout.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // If the load goes first, the logout clears what it filled; if the logout goes first, the
        // load finds an empty store. Either way the client ends up empty, and the next round
        // starts from that state.
        ASSERT_FALSE(sync_await(state.api_client->get_access_token())) << "round " << round;
    }
}

// A call of the first user whose rejection lands only after a log out and a
// login as someone else: the rejection ends the first sign-in, which has
// already ended, and the second user stays signed in, in the store, in the
// client and on the page.
TEST_F(AuthServiceTest, LateRejectionOfAnEndedSignInLeavesTheNextUserSignedIn) {
    constexpr const char* kFirst = "cy@example.com";
    constexpr const char* kOther = "bob@example.com";
    rest.add_account({kFirst, "first-password", "u2", std::nullopt, "free"});
    rest.add_account({kOther, "other-password", "u3", std::nullopt, "free"});
    ASSERT_TRUE(sync_await(commands::auth::login(app, state, tray, kFirst, "first-password")).ok());
    // The three-second delay is the window in which the logout and the second login have to finish
    // while the first user's call is still pending.
    rest.script(
        "GET", "/api/users/me",
        {.status = 401, .body = R"({"detail":"token revoked"})", .late = std::chrono::seconds(3)});
    core::runtime::Runtime rt{2};
    auto profile = boost::asio::co_spawn(
        rt.executor(),
        [this]() -> boost::asio::awaitable<std::optional<core::Result<records::UserInfo>>> {
            co_return co_await commands::user::get_user_profile(app, state, tray);
        },
        boost::asio::use_future);
    // Waits until the request has reached the server, so it was sent under the first sign-in.
    // Logging out earlier could make the call fail locally and never meet the scripted rejection.
    ASSERT_TRUE(
        testing::eventually([&] { return rest.requests_to("GET", "/api/users/me").size() == 1; }));

    sync_await(commands::auth::logout(app, state, tray));
    ASSERT_TRUE(sync_await(commands::auth::login(app, state, tray, kOther, "other-password")).ok());
    const std::string second_token = rest.last_access_token();
    // Guards the order the test depends on: had the rejection landed before the second login, the
    // checks below would not exercise a late one.
    ASSERT_EQ(profile.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the rejection came before the second login was done";
    ASSERT_EQ(profile.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // get() rethrows an exception from the coroutine, and the dereference is valid because its
    // only return path fills the optional.
    const auto refused = *profile.get();
    ASSERT_FALSE(refused.ok());
    // The first caller still receives its own error text; only the sign-out is withheld.
    EXPECT_EQ(refused.error(), R"(获取用户信息失败: {"detail":"token revoked"})");

    EXPECT_EQ(state.token_storage->get_access_token(), second_token);
    EXPECT_EQ(state.token_storage->user_email(), std::optional<std::string>(kOther));
    EXPECT_EQ(sync_await(state.api_client->get_access_token()), second_token);
    // The newest event is still the second login's, so no signed-out event followed it.
    EXPECT_EQ(app.events_named("auth-changed").back(),
              R"({"email":"bob@example.com","isLoggedIn":true})");
    EXPECT_TRUE(tray.last_saw_token());
    // Uses the second sign-in for a real request. It succeeds because the scripted 401 answered
    // only the earlier call.
    auto next = sync_await(commands::user::get_user_profile(app, state, tray));
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value().email, kOther);
}

TEST_F(AuthServiceTest, KeyringWarningOnlyWhenTheStoreIsUnavailable) {
    auto app_ptr = std::make_shared<platform::headless::HeadlessApp>();
    {
        // Scoped so that this capture ends before the second one starts. With a working keyring
        // the call must neither send an event nor log a line.
        core::logging::CaptureLog capture;
        sync_await(bootstrap::security::notify_keyring_unavailable(app_ptr, state.token_storage));
        EXPECT_TRUE(app_ptr->events().empty());
        EXPECT_TRUE(capture.lines().empty());
    }
    // The failure is set before the token store is reopened, so the new object meets it; the one
    // built with the fixture had a working keyring.
    credentials->set_script({.read_failure = "no Secret Service"});
    open_tokens();
    ASSERT_FALSE(state.token_storage->keyring_available());
    core::logging::CaptureLog capture;
    sync_await(bootstrap::security::notify_keyring_unavailable(app_ptr, state.token_storage));
    EXPECT_TRUE(capture.contains(level_enum::warn, "Keyring unavailable, notifying user"));
    // Comparing the whole list checks the exact payload and also that the warning was sent once.
    EXPECT_EQ(
        app_ptr->events_named("security-warning"),
        std::vector<std::string>{
            R"({"message":"系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。","type":"keyring_unavailable"})"});
}

}  // namespace
}  // namespace orvane::application::services
