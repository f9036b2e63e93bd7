// The account, permission and restart commands through the dispatcher, against
// the fake service on 127.0.0.1 and a tray that records what each refresh saw.
#include <gtest/gtest.h>

#include <filesystem>

#include "application/services/tray_menu.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"

namespace dispatcher_test {
namespace {

using nlohmann::json;
using orvane::testing::FakeRest;
using orvane::testing::sync_await;
using Level = spdlog::level::level_enum;
using namespace std::chrono_literals;

// Thirteen characters, so it passes the local minimum of eight, and a login with it gets as far as
// the service.
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "correct horse";

// What the program looked like at each tray refresh.
struct Refresh {
    // Read from the storage handed to the refresh.
    bool token_stored = false;
    // Asked of the REST client, which keeps its own copy of the token apart from the store. A
    // sign-out has to clear both.
    bool rest_token = false;
    bool client_in_slot = false;
    // Number of auth-changed events already out when the refresh ran. A value of 0 beside a later
    // event shows that the refresh came first.
    std::size_t auth_events_before = 0;
};

// Takes a sample at each refresh instead of drawing a menu, so a test can check afterwards in
// which order a command did its steps.
class RecordingTray final : public orvane::application::services::TrayMenu {
  public:
    // The samples are taken before the mutex is locked, so the mutex is held just for the push and
    // not while sync_await waits.
    void refresh_tray_menu(orvane::platform::AppHandle&,
                           const orvane::token_storage::TokenStorage& tokens,
                           const orvane::settings::SettingsStorage&) override {
        Refresh r;
        r.token_stored = tokens.has_token();
        r.rest_token = sync_await(state->api_client->get_access_token()).has_value();
        // Locks the slot to look inside it. The sample is whether a client is present, not whether
        // it is connected.
        r.client_in_slot = static_cast<bool>(*sync_await(state->ws_client->lock()));
        r.auth_events_before = app->events_named("auth-changed").size();
        std::lock_guard lock(mutex);
        refreshes.push_back(r);
    }
    // Returns a copy made under the mutex, so a test can index the result without holding the
    // lock.
    std::vector<Refresh> seen() const {
        std::lock_guard lock(mutex);
        return refreshes;
    }

    // Neither pointer owns its target. Both must be set before the first refresh, which
    // dereferences them without a check.
    orvane::application::state::AppState* state = nullptr;
    HeadlessApp* app = nullptr;
    // Mutable because the const seen() locks it too.
    mutable std::mutex mutex;
    // Tests empty this between steps, so that index 0 is the first refresh after the step under
    // test.
    std::vector<Refresh> refreshes;
};

// Fixture for commands that need an account. One fake service answers HTTP through rest and takes
// the live connection, and the program built in SetUp is wired to it.
class Account : public Program {
  protected:
    void SetUp() override {
        Program::SetUp();
        // The account u1, present in each test of this fixture. Registering the same address again
        // is therefore refused.
        rest.add_account({kEmail, kPassword, "u1", std::string("Ann"), "pro"});
        service.set_http_handler(rest.handler());
        // The connection side asks rest about tokens, so a token handed out by a login also works
        // for connect_to_server.
        service.set_token_validator(
            [this](std::string_view t) { return rest.accepts_access_token(t); });
        // A program of its own whose settings and REST client point at the fake service.
        state = build_state(service.base_url());
        ASSERT_TRUE(state->settings->set_server_url(service.base_url()).ok());
        app = std::make_shared<HeadlessApp>();
        app->manage(state);
        app->manage(runtime);
        // The tray gets its pointers before it is registered, so no command can reach it while
        // they are null.
        tray->state = state.get();
        tray->app = app.get();
        // The interface is named explicitly because deduction from tray would register it as
        // RecordingTray.
        app->manage<orvane::application::services::TrayMenu>(tray);
    }

    // Signed in during an earlier run: the token store holds a token the
    // service accepts, the REST client holds none yet.
    void signed_in_earlier() {
        // No login took place in this test, so the fake has to be told to accept this token.
        rest.grant_access_token(kEmail, "earlier-token");
        state->token_storage->save_tokens("earlier-token", "earlier-refresh", kEmail);
    }

    // Empty when the client holds no token.
    std::optional<std::string> rest_token() {
        return sync_await(state->api_client->get_access_token());
    }
    // Payloads are parsed before they are compared, so member order and spacing in the event text
    // do not matter.
    std::vector<json> auth_events() const {
        std::vector<json> out;
        for (const auto& p : app->events_named("auth-changed")) out.push_back(json::parse(p));
        return out;
    }
    // The auth-changed payload of a sign-out. Unlike the answer of get_auth_state it has no
    // keyringAvailable member.
    static json signed_out() { return json{{"email", nullptr}, {"isLoggedIn", false}}; }

    // Declared before service, whose callbacks use it. Members are destroyed in reverse order, so
    // service goes first and its callbacks do not outlive rest.
    FakeRest rest;
    orvane::testing::FakeService service{orvane::testing::FakeService::Options{}};
    std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
    // As a member it exists before SetUp runs, so it is in place for everything the test calls.
    orvane::core::logging::CaptureLog log;
};

TEST_F(Account, LoginMakesTheSignInCurrentEverywhereButThePage) {
    // The fake service knows the address with its blanks, as typed.
    const std::string typed = std::string("  ") + kEmail + "  ";
    // A second account beside u1 from SetUp. The id u2 in the answer proves that the padded
    // spelling was looked up: a trimmed address would have found u1.
    rest.add_account({typed, kPassword, "u2", std::string("Ann"), "pro"});
    const Answer got = answer("login", {{"email", typed}, {"password", kPassword}});
    ASSERT_TRUE(got.ok) << got;

    // The page gets the service's shape without either token.
    const json page = json::parse(got.body);
    // The members stay in the answer as empty strings. The real tokens are checked in the store
    // and the REST client further down.
    EXPECT_EQ(page["access_token"], "");
    EXPECT_EQ(page["refresh_token"], "");
    EXPECT_EQ(
        page["user"],
        (json{{"id", "u2"}, {"email", typed}, {"nickname", "Ann"}, {"subscription_tier", "pro"}}));

    // Sent, stored and announced as typed.
    ASSERT_EQ(rest.requests_to("POST", "/api/auth/login").size(), 1u);
    // Compared as text. dump() writes object members in sorted order, so email comes before
    // password on the expected side.
    EXPECT_EQ(rest.requests_to("POST", "/api/auth/login")[0].body,
              json({{"email", typed}, {"password", kPassword}}).dump());
    EXPECT_EQ(state->token_storage->get_access_token(), rest.last_access_token());
    EXPECT_EQ(state->token_storage->get_refresh_token(), rest.last_refresh_token());
    EXPECT_EQ(state->token_storage->user_email(), typed);
    // The store and the REST client must agree on the new token, or the next request would go out
    // with a different one from the one saved.
    EXPECT_EQ(rest_token(), rest.last_access_token());
    EXPECT_EQ(auth_events(), std::vector<json>{json({{"email", typed}, {"isLoggedIn", true}})});
    // Exactly one refresh, between saving and announcing: the token is already stored while the
    // count of auth-changed events is still 0.
    ASSERT_EQ(tray->seen().size(), 1u);
    EXPECT_TRUE(tray->seen()[0].token_stored);
    EXPECT_EQ(tray->seen()[0].auth_events_before, 0u);

    // The log line has the address trimmed. With the two leading blanks kept, the text after the
    // colon would not match.
    EXPECT_TRUE(log.contains(Level::info, std::string("Login attempt for: ") + kEmail));
    EXPECT_TRUE(log.contains(Level::info, "Tokens saved, emitting auth-changed event"));

    const Answer auth = answer("get_auth_state");
    EXPECT_EQ(auth, resolved(R"({"isLoggedIn":true,"email":")" + typed +
                             R"(","keyringAvailable":true})"));
    // Here the address is logged from the store, blanks included, in contrast to the login line
    // above.
    EXPECT_TRUE(log.contains(Level::info, "get_auth_state: has_token=true, email=Some(\"  " +
                                              std::string(kEmail) +
                                              "  \"), keyring_available=true"));
    // Neither token may appear in any captured line, including those of get_auth_state. An empty
    // token would be found at position 0 and fail, so the check cannot pass for lack of a token.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.message.find(rest.last_access_token()), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(rest.last_refresh_token()), std::string::npos) << line.message;
    }
}

// Starts signed in, with the same token in the store and the client, so that a failed attempt that
// cleared or replaced either copy would show.
TEST_F(Account, FailedLoginChangesNothing) {
    signed_in_earlier();
    // signed_in_earlier() fills just the store, so the client's copy is set here.
    sync_await(state->api_client->set_access_token(std::string("earlier-token")));
    struct Failure {
        json email;
        std::string password;
        // An answer that replaces the fake's own for this call. Without one, the fake judges the
        // credentials itself.
        std::optional<FakeRest::Scripted> scripted;
        std::string expected;
        // Set where the message ends in text from the parser, so just its beginning is compared.
        bool prefix = false;
    };
    // "short" has five characters and fails the length check locally, while "wrong password" has
    // fourteen and is refused by the service. The last row carries a new token but no user, so a
    // half-usable answer must be dropped as a whole.
    const Failure failures[] = {
        {"   ", kPassword, {}, "邮箱不能为空"},
        // The e-mail is checked first.
        {"a<b", "short", {}, "邮箱格式无效"},
        {kEmail, "short", {}, "密码至少需要8个字符"},
        {kEmail, "wrong password", {}, R"(登录失败: {"detail":"Invalid email or password"})"},
        // A refused sign-in signs nobody out, 401 or 403 alike.
        {kEmail, kPassword, FakeRest::Scripted{403, "forbidden"}, "登录失败: forbidden"},
        {kEmail, kPassword, FakeRest::Scripted{500, ""}, "登录失败: "},
        {kEmail, kPassword, FakeRest::Scripted{200, R"({"access_token":"new","user":null})"},
         "解析响应失败: ", true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.expected);
        if (f.scripted) rest.script("POST", "/api/auth/login", *f.scripted);
        const Answer got = answer("login", {{"email", f.email}, {"password", f.password}});
        EXPECT_FALSE(got.ok);
        if (f.prefix) {
            // rfind with position 0 can match at the very start only, which makes this a
            // starts-with test.
            EXPECT_EQ(got.body.rfind(f.expected, 0), 0u) << got;
        } else {
            EXPECT_EQ(got.body, f.expected);
        }
    }
    // Only the four calls past the local checks were sent.
    EXPECT_EQ(rest.requests_to("POST", "/api/auth/login").size(), 4u);
    // The "new" token of the malformed 200 answer has reached neither the store nor the client.
    EXPECT_EQ(state->token_storage->get_access_token(), "earlier-token");
    EXPECT_EQ(rest_token(), "earlier-token");
    EXPECT_TRUE(app->events().empty());
    EXPECT_TRUE(tray->seen().empty());
}

TEST_F(Account, ServerUrlReachesTheRestClientBeforeTheNextLogin) {
    EXPECT_EQ(answer("set_server_url", {{"url", "http://127.0.0.1:9"}}), resolved("null"));
    // The command updates the running client itself, with no restart or new sign-in in between.
    EXPECT_EQ(sync_await(state->api_client->get_base_url()), "http://127.0.0.1:9");
    const Answer unreachable = answer("login", {{"email", kEmail}, {"password", kPassword}});
    EXPECT_FALSE(unreachable.ok);
    // This prefix marks a request that got no answer at all. An answer with an error status would
    // give the 登录失败 prefix instead.
    EXPECT_EQ(unreachable.body.rfind("请求失败: ", 0), 0u) << unreachable;
    EXPECT_EQ(rest.request_count(), 0u) << "the password went to the old server";

    // A refused URL changes neither the setting nor the client.
    EXPECT_FALSE(answer("set_server_url", {{"url", "ftp://127.0.0.1"}}).ok);
    EXPECT_EQ(sync_await(state->api_client->get_base_url()), "http://127.0.0.1:9");

    // Going back works on the same client, and the login that follows shows that the earlier
    // failure left nothing behind.
    EXPECT_EQ(answer("set_server_url", {{"url", service.base_url()}}), resolved("null"));
    EXPECT_TRUE(answer("login", {{"email", kEmail}, {"password", kPassword}}).ok);
}

TEST_F(Account, RegisterStoresTheAddressAsTyped) {
    // The service may spell the address differently; the store keeps the typed one.
    rest.script("POST", "/api/auth/register",
                {200, R"({"access_token":"a1","refresh_token":"r1","user":{"id":"u9",)"
                      R"("email":"NEW@example.com","nickname":null,"subscription_tier":"free"}})"});
    // Exactly eight characters, the length the login message names as the minimum, are accepted.
    const Answer got = answer("register", {{"email", "new@example.com"}, {"password", "12345678"}});
    ASSERT_TRUE(got.ok) << got;
    EXPECT_EQ(json::parse(got.body)["access_token"], "");
    EXPECT_EQ(json::parse(got.body)["refresh_token"], "");
    // The page sees the service's spelling in capitals, while the store and the event below keep
    // the typed one.
    EXPECT_EQ(json::parse(got.body)["user"]["email"], "NEW@example.com");
    // Exactly the two members: no name.
    EXPECT_EQ(rest.requests_to("POST", "/api/auth/register")[0].body,
              R"({"email":"new@example.com","password":"12345678"})");
    EXPECT_EQ(state->token_storage->user_email(), "new@example.com");
    EXPECT_EQ(state->token_storage->get_refresh_token(), "r1");
    EXPECT_EQ(rest_token(), "a1");
    EXPECT_EQ(auth_events(),
              std::vector<json>{json({{"email", "new@example.com"}, {"isLoggedIn", true}})});
    ASSERT_EQ(tray->seen().size(), 1u);
    EXPECT_TRUE(tray->seen()[0].token_stored);
    // Registration shares the outcome of a login, but these two log lines belong to the login
    // command.
    EXPECT_FALSE(log.contains(Level::info, "Login attempt"));
    EXPECT_FALSE(log.contains(Level::info, "Tokens saved, emitting auth-changed event"));

    // A second registration of the same address is refused by the service.
    const Answer again = answer("register", {{"email", kEmail}, {"password", "12345678"}});
    EXPECT_EQ(again, rejected(R"(注册失败: {"detail":"Email already registered"})"));
    EXPECT_EQ(state->token_storage->user_email(), "new@example.com");
    EXPECT_EQ(tray->seen().size(), 1u);
}

TEST_F(Account, UserDataCommandsAnswerTheServiceRecords) {
    signed_in_earlier();
    const Answer profile = answer("get_user_profile");
    EXPECT_EQ(profile, resolved(R"({"id":"u1","email":"ann@example.com","nickname":"Ann",)"
                                R"("subscription_tier":"pro"})"));
    // The stored token was handed to the REST client and sent.
    EXPECT_EQ(rest.requests().back().header("Authorization"), "Bearer earlier-token");
    EXPECT_EQ(rest_token(), "earlier-token");
    EXPECT_EQ(json::parse(answer("get_user_quota").body)["monthly_remaining"], 2960);
    EXPECT_EQ(json::parse(answer("get_available_models").body)["ai_models"]["local"],
              json::array({"tiny"}));
    EXPECT_EQ(answer("get_user_preferences"),
              resolved(R"({"preferred_ai_provider":null,"preferred_ai_model":null,)"
                       R"("preferred_asr_provider":null})"));
    EXPECT_TRUE(log.contains(Level::info, "Got available models for tier: pro"));

    // Other failures keep the user signed in, whatever the body says.
    rest.script("GET", "/api/users/me/quota", {404, "AUTH_INVALID: not found"});
    // Signing out goes by the status, 401 or 403. A 404 is neither, so the AUTH_INVALID in its
    // body is merely passed on behind the prefix.
    EXPECT_EQ(answer("get_user_quota"), rejected("获取配额信息失败: AUTH_INVALID: not found"));
    rest.script("GET", "/api/users/me", {500, ""});
    // An empty body leaves the bare prefix as the message.
    EXPECT_EQ(answer("get_user_profile"), rejected("获取用户信息失败: "));
    EXPECT_TRUE(state->token_storage->has_token());
    EXPECT_TRUE(app->events().empty());
    EXPECT_TRUE(tray->seen().empty());
}

// Each command that calls the service for a signed-in user must end the sign-in on 401 or 403, yet
// still report its own error.
TEST_F(Account, RejectedCredentialsSignTheUserOut) {
    struct Case {
        const char* command;
        const char* method;
        const char* path;
        int status;
        const char* expected;
    };
    // The statuses alternate between 401 and 403, so both are covered without running each command
    // twice.
    const Case cases[] = {
        {"get_user_profile", "GET", "/api/users/me", 401, "获取用户信息失败: expired"},
        {"get_user_quota", "GET", "/api/users/me/quota", 403, "获取配额信息失败: expired"},
        {"get_available_models", "GET", "/api/users/me/available-models", 401,
         "获取可用模型失败: expired"},
        {"get_user_preferences", "GET", "/api/users/me/preferences", 403,
         "获取用户偏好失败: expired"},
        {"update_user_preferences", "PATCH", "/api/users/me/preferences", 401,
         "更新偏好失败: expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The rows share one program, so the counts start again at zero. Each later row also signs
        // in again after the previous row's sign-out.
        app->clear();
        tray->refreshes.clear();
        signed_in_earlier();
        // Without this check, the file's absence further down would prove nothing.
        ASSERT_TRUE(std::filesystem::exists(state->token_storage->metadata_path()));
        rest.script(c.method, c.path, {c.status, "expired"});

        EXPECT_EQ(answer(c.command), rejected(c.expected));
        EXPECT_FALSE(state->token_storage->has_token());
        EXPECT_FALSE(std::filesystem::exists(state->token_storage->metadata_path()));
        EXPECT_FALSE(rest_token());
        EXPECT_EQ(auth_events(), std::vector<json>{signed_out()});
        // The token was already gone when the tray was rebuilt, so the menu cannot show the old
        // sign-in.
        ASSERT_EQ(tray->seen().size(), 1u);
        EXPECT_FALSE(tray->seen()[0].token_stored);

        // Signed out: the next call is refused before any request.
        const std::size_t sent = rest.request_count();
        // With no token stored the command answers by itself. The request count stays the same,
        // and no second auth-changed event follows the first.
        EXPECT_EQ(answer(c.command), rejected("未登录"));
        EXPECT_EQ(rest.request_count(), sent);
        EXPECT_EQ(auth_events().size(), 1u);
    }
}

TEST_F(Account, PreferencesAreWrittenFromTheAnswer) {
    signed_in_earlier();
    ASSERT_TRUE(answer("set_provider_preferences",
                       {{"aiProvider", "p0"}, {"aiModel", "m0"}, {"asrProvider", "a0"}})
                    .ok);
    // Reads the settings afresh on each call, in the order provider, model, speech provider.
    const auto local = [&] {
        const auto s = state->settings->get();
        return std::vector<std::optional<std::string>>{
            s.preferred_ai_provider, s.preferred_ai_model, s.preferred_asr_provider};
    };
    const auto path = "/api/users/me/preferences";

    // Only the given member is sent; the service's answer decides every setting.
    rest.script("PATCH", path,
                {200, R"({"preferred_ai_provider":"srv","preferred_ai_model":"m1"})"});
    // A null argument counts as not given and is left out of the request. The answer has no speech
    // provider, so that setting goes from "a0" to none, even though the caller did not ask for it.
    EXPECT_EQ(answer("update_user_preferences",
                     {{"preferredAiModel", "m1"}, {"preferredAsrProvider", nullptr}}),
              resolved(R"({"preferred_ai_provider":"srv","preferred_ai_model":"m1",)"
                       R"("preferred_asr_provider":null})"));
    EXPECT_EQ(rest.requests_to("PATCH", path).back().body, R"({"preferred_ai_model":"m1"})");
    EXPECT_EQ(local(), (std::vector<std::optional<std::string>>{"srv", "m1", std::nullopt}));

    // No arguments: the body is {}, and an answer of {} clears all three.
    rest.script("PATCH", path, {200, "{}"});
    EXPECT_EQ(answer("update_user_preferences"),
              resolved(R"({"preferred_ai_provider":null,"preferred_ai_model":null,)"
                       R"("preferred_asr_provider":null})"));
    EXPECT_EQ(rest.requests_to("PATCH", path).back().body, "{}");
    // A vector of three empty optionals.
    EXPECT_EQ(local(), (std::vector<std::optional<std::string>>(3)));

    // A refusal leaves the settings alone; only a string `detail` replaces the body.
    ASSERT_TRUE(answer("set_provider_preferences", {{"aiProvider", "p0"}}).ok);
    rest.script("PATCH", path, {400, R"({"detail":"unknown model"})"});
    EXPECT_EQ(answer("update_user_preferences", {{"preferredAiModel", "x"}}),
              rejected("更新偏好失败: unknown model"));
    // Here detail is an array, so the message falls back to the whole body.
    rest.script("PATCH", path, {422, R"({"detail":[1]})"});
    EXPECT_EQ(answer("update_user_preferences", {{"preferredAiModel", "x"}}),
              rejected(R"(更新偏好失败: {"detail":[1]})"));
    // p0 outlasts both refusals. The other two are empty because set_provider_preferences was
    // called without them.
    EXPECT_EQ(local(), (std::vector<std::optional<std::string>>{"p0", std::nullopt, std::nullopt}));
    // Statuses 400 and 422 are not about credentials, so the user stays signed in.
    EXPECT_TRUE(app->events_named("auth-changed").empty());

    // An ill-typed argument is refused before the body runs.
    const std::size_t sent = rest.request_count();
    EXPECT_FALSE(answer("update_user_preferences", {{"preferredAiModel", 5}}).ok);
    EXPECT_EQ(rest.request_count(), sent);
}

TEST_F(Account, LogoutClosesTheConnectionThenForgetsTheTokens) {
    ASSERT_TRUE(answer("login", {{"email", kEmail}, {"password", kPassword}}).ok);
    ASSERT_EQ(answer("connect_to_server"), resolved(R"("Connected")"));
    // Drops the events and refreshes of the login and the connect, so the counts below belong to
    // the logout alone.
    app->clear();
    tray->refreshes.clear();

    EXPECT_EQ(answer("logout"), resolved("null"));
    EXPECT_EQ(answer("check_connection"), resolved("false"));
    // Client out and tokens gone before the tray is rebuilt, the event after it.
    ASSERT_EQ(tray->seen().size(), 1u);
    // A single sample proves the order: slot, store and REST client are all empty while no
    // auth-changed event has gone out yet.
    const Refresh r = tray->seen()[0];
    EXPECT_FALSE(r.client_in_slot);
    EXPECT_FALSE(r.token_stored);
    EXPECT_FALSE(r.rest_token);
    EXPECT_EQ(r.auth_events_before, 0u);
    EXPECT_EQ(auth_events(), std::vector<json>{signed_out()});
    EXPECT_FALSE(std::filesystem::exists(state->token_storage->metadata_path()));
    // The service must receive a close, not just lose the socket. It does so on its own time,
    // hence the wait.
    EXPECT_TRUE(service.wait_until([](const auto& s) { return s.closes_received == 1; }));
    // The disconnected state is reported once, by the message handler.
    ASSERT_TRUE(app->wait_for_events_named("connection-state-changed", 1, 5s));
    EXPECT_EQ(json::parse(app->events_named("connection-state-changed")[0])["state"],
              "disconnected");
    EXPECT_EQ(answer("get_connection_state"), resolved(R"({"state":"disconnected"})"));

    EXPECT_EQ(answer("get_auth_state"),
              resolved(R"({"isLoggedIn":false,"email":null,"keyringAvailable":true})"));
    EXPECT_TRUE(log.contains(
        Level::info, "get_auth_state: has_token=false, email=None, keyring_available=true"));

    // Again, with nothing left: the same steps and the event once more.
    EXPECT_EQ(answer("logout"), resolved("null"));
    // One more refresh and one more auth-changed event. No client was left to disconnect, so the
    // count of connection-state-changed stays at 1.
    EXPECT_EQ(tray->seen().size(), 2u);
    EXPECT_EQ(auth_events(), (std::vector<json>{signed_out(), signed_out()}));
    EXPECT_EQ(app->events_named("connection-state-changed").size(), 1u);
}

// Needs no account or service, so it runs on the plain Program fixture with a log capture of its
// own.
TEST_F(Program, PermissionAndRestartCommandsHaveFixedAnswers) {
    orvane::core::logging::CaptureLog log;
    EXPECT_EQ(answer("check_permissions"),
              resolved(R"({"microphone":true,"accessibility":true,"input_monitoring":true})"));
    const std::pair<const char*, const char*> settings_pages[] = {
        {"open_accessibility_settings", "Accessibility settings not available on this platform"},
        {"open_microphone_settings", "Microphone settings not available on this platform"},
        {"open_input_monitoring_settings",
         "Input monitoring settings not available on this platform"},
    };
    // Each command runs twice and must warn twice, so a warning given just once per run would
    // fail. The caller still gets a plain null, not an error.
    for (const auto& [command, warning] : settings_pages) {
        EXPECT_EQ(answer(command), resolved("null"));
        EXPECT_EQ(answer(command), resolved("null"));
        EXPECT_EQ(log.count(Level::warn, warning), 2u) << command;
    }

    const Outcome restart = call("restart_app");
    // The answer is there before the call returns, so the page is not left waiting for a restart.
    EXPECT_TRUE(restart.answered_at_return);
    EXPECT_EQ(restart.wait(), resolved("null"));
    EXPECT_EQ(log.count(Level::warn, "Restart not implemented for this platform"), 1u);
    // The program goes on as before.
    EXPECT_FALSE(app->requested_exit());
    EXPECT_TRUE(app->window_requests().empty());
    EXPECT_TRUE(answer("get_settings").ok);
    for (const auto& line : log.lines()) {
        // Holds for the restart warning too, which is logged under the same target as the
        // permission ones.
        if (line.level == Level::warn) EXPECT_EQ(line.target, "orvane::commands::permissions");
    }
}

}  // namespace
}  // namespace dispatcher_test
