// The connection service and the connection commands against the fake
// service (WebSocket and REST on 127.0.0.1), with a memory credential store.
#include "application/services/connection_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include "api_client/api_client.hpp"
#include "api_client/sanitize_error.hpp"
#include "application/services/tray_menu.hpp"
#include "commands/auth.hpp"
#include "commands/connection.hpp"
#include "commands/server.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services {
namespace {

namespace asio = boost::asio;
using core::logging::CaptureLog;
using network::ConnectionState;
using testing::eventually;
using namespace std::chrono_literals;
using Level = spdlog::level::level_enum;

// The one account the REST fake knows; sign_in() and the tests that store tokens by hand all use
// it, so the tokens belong to an account the fake can refresh.
constexpr const char* kEmail = "user@example.test";
constexpr const char* kEvent = "connection-state-changed";

// Builds the expected event body. Absent values are written as explicit nulls, since the
// comparison is between whole JSON objects and an object lacking the key would not be equal to one
// holding null.
nlohmann::json state_payload(const char* state, nlohmann::json attempt = nullptr,
                             nlohmann::json message = nullptr) {
    return {{"state", state}, {"attempt", attempt}, {"message", message}};
}

// Fixture that puts a real token storage, settings and API client behind the connection service,
// and the fake service in front of it. A test arranges tokens, refusals and tuning first, then
// calls connect(), which blocks until the attempt has ended, and reads the outcome from the
// result, the emitted events, the log, the slot and the service's statistics.
class ConnectionServiceTest : public ::testing::Test {
  protected:
    ConnectionServiceTest() {
        svc.set_http_handler(rest.handler());
        // An upgrade passes with a token the test has accepted or with the latest one the REST
        // fake issued. A refreshed token therefore works at once, while the token from sign_in()
        // is refused until accept() names it. The lock covers a test adding a token while the
        // service checks one.
        svc.set_token_validator([this](std::string_view token) {
            std::lock_guard lock(accepted_mutex);
            return accepted.count(std::string(token)) > 0 || token == rest.last_access_token();
        });
        rest.add_account({kEmail, "secret-pw", "u1", std::nullopt, "free"});
        build_state(svc.base_url());
        // Bounds an upgrade that gets no answer; a test about timeouts shortens it before calling
        // connect().
        tuning.websocket.connect_timeout = 2s;
        tuning.heartbeat.give_up_delay = 1h;  // the watchdog has tests of its own
    }

    // Also called again by tests that need another server address or a fresh read of the stored
    // files. It replaces tokens and state but keeps the same directory and credential store, so
    // what was persisted earlier is visible to the new storage.
    void build_state(const std::string& server_url) {
        auto settings = settings::SettingsStorage::load(dir.path());
        EXPECT_TRUE(settings->set_server_url(server_url).ok());
        // The storage reads the time from the fixture's clock, so a test expires a token by moving
        // that clock rather than by waiting.
        tokens = std::make_shared<token_storage::TokenStorage>(dir.path(), credentials,
                                                               [this] { return now.load(); });
        testing::AppStateOptions options;
        // The client is given the address directly, so changing the setting later does not by
        // itself show that this client follows; tests that need a different REST address rebuild
        // the state.
        options.stores.api_client =
            std::make_shared<api_client::ApiClient>(server_url, api_options);
        options.stores.token_storage = tokens;
        options.stores.settings = settings;
        state = testing::make_app_state(std::move(options));
    }

    void accept(const std::string& token) {
        std::lock_guard lock(accepted_mutex);
        accepted.insert(token);
    }

    // Tokens that are valid now, known to the REST fake for refresh.
    void sign_in(const std::string& access = "access-1", const std::string& refresh = "refresh-1") {
        // The expiry is counted from the fixture's clock at this moment, so a test that wants an
        // expired token has to move the clock after signing in. The access token becomes known to
        // the REST fake only; an upgrade with it still needs accept().
        tokens->save_tokens(access, refresh, kEmail);
        rest.grant_access_token(kEmail, access);
        rest.grant_refresh_token(kEmail, refresh);
    }

    // (use_future needs a default-constructible result, hence the optional.)
    core::Result<std::string> connect() {
        // Blocks the test thread while the attempt runs on the runtime. It reads the members at
        // call time, so changes to tuning or state made before the call take effect.
        return *testing::sync_await(
            rt.executor(), [this]() -> asio::awaitable<std::optional<core::Result<std::string>>> {
                co_return co_await connection_service::connect(app, state, tuning);
            });
    }

    // Keeps the order of emission, which the tests compare as strictly as the contents.
    std::vector<nlohmann::json> state_events() const {
        std::vector<nlohmann::json> out;
        for (const auto& e : app->events_named(kEvent)) out.push_back(nlohmann::json::parse(e));
        return out;
    }

    // The service's own line, not the REST client's "Token refresh failed: {body}".
    std::string refresh_failure_logged() const {
        // Returns the first matching line, without its prefix. A test that causes a second refresh
        // failure would still get the first one's text. The placeholder at the end makes a missing
        // line visible in the failed comparison.
        for (const auto& line : log.lines()) {
            if (line.target == "orvane::application::services::connection_service" &&
                line.message.rfind("Token refresh failed: ", 0) == 0)
                return line.message.substr(std::string_view("Token refresh failed: ").size());
        }
        return "(not logged)";
    }

    // Returns a shared pointer copied under the slot's lock, so the client stays alive for the
    // checks even if the slot is emptied afterwards.
    std::shared_ptr<network::WebSocketClient> in_slot() {
        return testing::sync_await(
            rt.executor(), [this]() -> asio::awaitable<std::shared_ptr<network::WebSocketClient>> {
                auto s = co_await state->ws_client->lock();
                co_return *s;
            });
    }

    // Members are built from top to bottom and destroyed in reverse. The log comes first, so it
    // captures what the others write from their construction to their end, and the runtime
    // outlives the state, the tokens and the app declared below it.
    CaptureLog log;
    // A refresh the service never answers ends here rather than after 30 s.
    api_client::ApiClientOptions api_options{.total_timeout = 1s};
    testing::TempDir dir;
    core::runtime::Runtime rt{4};
    testing::FakeService svc;
    testing::FakeRest rest;
    std::mutex accepted_mutex;
    std::set<std::string> accepted;
    // Unix time in seconds for the token storage. It is atomic because the runtime's threads read
    // it while the test thread moves it.
    std::atomic<std::int64_t> now{1'700'000'000};
    std::shared_ptr<platform::headless::MemoryCredentialStore> credentials =
        std::make_shared<platform::headless::MemoryCredentialStore>();
    std::shared_ptr<token_storage::TokenStorage> tokens;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<platform::headless::HeadlessApp> app =
        std::make_shared<platform::headless::HeadlessApp>();
    connection_service::ConnectTuning tuning;
};

// The second call reports both states again although it opens nothing: the service still counts
// one upgrade and the slot still holds the same client.
TEST_F(ConnectionServiceTest, ValidTokenConnectsAndASecondCallFindsTheClient) {
    sign_in();
    accept("access-1");
    auto first = connect();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), "Connected");
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{state_payload("connecting"),
                                                           state_payload("connected")}));
    auto client = in_slot();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->is_connected());
    EXPECT_TRUE(state->heartbeat_running->load());
    EXPECT_TRUE(log.contains(Level::info, "Connection established in"));
    // Picks the header by position, so this fails if the order of the upgrade's headers changes,
    // even with the right token in it.
    EXPECT_EQ(svc.stats().upgrades.at(0).headers.at(5).second, "Bearer access-1");

    // Drops the first call's events, so the list below holds only what the second call emitted.
    app->clear();
    auto second = connect();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), "Already connected");
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{state_payload("connecting"),
                                                           state_payload("connected")}));
    EXPECT_EQ(svc.stats().upgrades.size(), 1u);
    EXPECT_EQ(in_slot(), client);
}

// The stored token is never accepted for an upgrade, so connecting on the first upgrade is
// possible only with the refreshed one.
TEST_F(ConnectionServiceTest, ExpiredTokenIsRefreshedBeforeConnecting) {
    sign_in();
    // Moving the clock by exactly the validity is enough: a token whose validity has just run out
    // counts as expired.
    now += token_storage::kValiditySecs;  // past the expiry
    auto result = connect();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(log.contains(Level::info, "Access token expired, attempting to refresh..."));
    EXPECT_TRUE(log.contains(Level::info, "Token refreshed successfully"));
    EXPECT_EQ(tokens->get_access_token(), rest.last_access_token());
    EXPECT_FALSE(tokens->is_token_expired());
    EXPECT_EQ(svc.stats().upgrades.at(0).headers.at(5).second,
              "Bearer " + rest.last_access_token());
}

TEST_F(ConnectionServiceTest, ForbiddenOnceLeadsToOneRefreshAndOneRetry) {
    sign_in();
    accept("access-1");
    // The count limits the refusal to one upgrade. The stored token is itself accepted, so the 403
    // comes from here alone, and the second upgrade is judged by the validator.
    svc.refuse_upgrades(403, 1);
    auto result = connect();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "Connected");
    // The first refusal is reported as failed before the retry is announced, so listeners see a
    // failure even when the connect as a whole succeeds.
    EXPECT_EQ(state_events(),
              (std::vector<nlohmann::json>{
                  state_payload("connecting"),
                  state_payload("failed", nullptr, "Connection failed: HTTP error: 403 Forbidden"),
                  state_payload("reconnecting", 1), state_payload("connected")}));
    EXPECT_TRUE(log.contains(Level::info, "Got 403, attempting token refresh..."));
    EXPECT_TRUE(log.contains(Level::info, "Token refreshed, retrying connection..."));
    EXPECT_TRUE(log.contains(Level::info, "Connection re-established after token refresh in"));
    EXPECT_EQ(tokens->get_access_token(), rest.last_access_token());
    EXPECT_EQ(svc.stats().upgrades.size(), 2u);
}

// The user switches servers while the refresh after a 403 is on its way: the
// retry still goes to the server that issued the new token.
TEST_F(ConnectionServiceTest, RetryAfterForbiddenGoesWhereTheTokenWasRefreshed) {
    sign_in();
    testing::FakeService elsewhere;
    // Accepts any token, so a retry sent to the wrong server would connect there and show up in
    // its upgrades instead of failing for some other reason.
    elsewhere.set_token_validator([](std::string_view) { return true; });
    svc.refuse_upgrades(403, 1);
    // Changes the setting while the refresh request is being handled, before its answer goes out.
    // By the time the retry is made the stored address already differs from the one the connect
    // began with.
    svc.set_http_handler([this, url = elsewhere.base_url()](const testing::HttpRequest& request) {
        if (request.target == "/api/auth/refresh") {
            EXPECT_TRUE(state->settings->set_server_url(url).ok());
        }
        return rest.handle(request);
    });
    auto result = connect();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(state->settings->get().server_url, elsewhere.base_url());
    EXPECT_TRUE(elsewhere.stats().upgrades.empty());
    const auto upgrades = svc.stats().upgrades;
    ASSERT_EQ(upgrades.size(), 2u);
    // Searched by name, and optional so that a missing header is told apart from an empty one.
    std::optional<std::string> authorization;
    for (const auto& [name, value] : upgrades[1].headers) {
        if (name == "Authorization") authorization = value;
    }
    EXPECT_EQ(authorization, "Bearer " + rest.last_access_token());
}

TEST_F(ConnectionServiceTest, ForbiddenTwiceEndsFailedWithoutAThirdAttempt) {
    sign_in();
    // Without a count the refusal holds for every upgrade, so only the service's own limit of one
    // retry ends the attempt.
    svc.refuse_upgrades(403);
    auto result = connect();
    ASSERT_FALSE(result.ok());
    const std::string text = "Connection failed: HTTP error: 403 Forbidden";
    // The caller gets the cleaned text while the event below carries the raw one.
    EXPECT_EQ(result.error(), api_client::sanitize_error_message(text));
    const auto events = state_events();
    // Connecting, failed with the 403, reconnecting, and failed again make four.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), state_payload("failed", nullptr, text));
    EXPECT_EQ(svc.stats().upgrades.size(), 2u);
    EXPECT_TRUE(log.contains(Level::warn, "Connection retry failed after"));
    EXPECT_FALSE(in_slot());
}

TEST_F(ConnectionServiceTest, FailedRefreshSignsTheUserOut) {
    // Stored directly rather than through sign_in(), so the REST fake was never given this refresh
    // token and turns it down.
    tokens->save_tokens("access-1", "unknown-refresh", kEmail);
    svc.refuse_upgrades(403, 1);
    auto result = connect();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "登录已过期，请重新登录");
    const auto events = state_events();
    // Connecting, failed with the 403 and reconnecting come first; the fourth says the refresh
    // failed. No second upgrade follows it.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), state_payload("failed", nullptr, "token_refresh_failed"));
    const auto auth = app->events_named("auth-changed");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(auth[0]),
              (nlohmann::json{{"email", nullptr}, {"isLoggedIn", false}}));
    EXPECT_FALSE(tokens->get_access_token());
    EXPECT_FALSE(tokens->get_refresh_token());
    EXPECT_TRUE(log.contains(Level::err, "Token refresh failed: "));
}

// The user logs out while a connect waits for its upgrade, on both roads that
// install a client: the first attempt with the stored token, and the retry
// with the token refreshed after a 403. Once the upgrade is accepted, the link
// is closed and nothing is installed, so the signed-out user is not left
// connected.
TEST_F(ConnectionServiceTest, ConnectAnsweredAfterALogoutInstallsNothing) {
    application::services::HeadlessTrayMenu tray;
    std::atomic<bool> logged_out{false};
    // Runs the whole logout from inside the service's token check, so it is complete before the
    // upgrade is answered. The exchange lets only the first check of a round sign out; later
    // checks just accept.
    svc.set_token_validator([&](std::string_view) {
        if (!logged_out.exchange(true)) {
            testing::sync_await(rt.executor(), [&]() -> asio::awaitable<void> {
                co_await commands::auth::logout(*app, *state, tray);
            });
        }
        return true;
    });
    for (const bool after_forbidden : {false, true}) {
        SCOPED_TRACE(after_forbidden ? "retry after 403" : "first attempt");
        // Needed in each round, because the logout of the round before removed the tokens. The
        // flag is cleared afterwards, so the next token check signs out again.
        sign_in();
        if (after_forbidden) svc.refuse_upgrades(403, 1);
        logged_out = false;
        app->clear();

        auto result = connect();
        ASSERT_TRUE(logged_out.load());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "登录已过期，请重新登录");
        EXPECT_FALSE(in_slot());
        EXPECT_FALSE(state->heartbeat_running->load());
        EXPECT_EQ(state_events().back(), state_payload("disconnected"));
        // The link's closing reaches the service some time after connect() has returned, so the
        // count is waited for rather than read once.
        EXPECT_TRUE(svc.wait_until([](const auto& s) { return s.sessions_open == 0; }));
        EXPECT_FALSE(tokens->has_token());
    }
    // One upgrade in the first round, and two in the second: the refused one and its retry.
    EXPECT_EQ(svc.stats().upgrades.size(), 3u);
}

// How the service answers a refresh, and whether that answer refuses the
// refresh token (and so ends the sign-in) or only failed to get through.
struct RefreshAnswer {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    testing::FakeRest::Scripted answer;
    bool refused;
};

// The two roads that refresh: an expired token before connecting, and the
// upgrade refused with 403.
enum class Road { Expired, Forbidden };

class RefreshAnswerTest : public ConnectionServiceTest,
                          public ::testing::WithParamInterface<std::tuple<RefreshAnswer, Road>> {};

// Both roads must treat the same answer alike. Only the events before the refresh differ: an
// expired token gives one and then the failure, two in all, while a 403 gives three and then the
// failure, four in all.
TEST_P(RefreshAnswerTest, OnlyARefusedRefreshTokenSignsTheUserOut) {
    const auto& [answer, road] = GetParam();
    sign_in();
    if (road == Road::Expired) now += token_storage::kValiditySecs;
    // Road::Forbidden: access-1 is not accepted, so every upgrade with it gets 403.
    rest.script("POST", "/api/auth/refresh", answer.answer);

    auto result = connect();
    ASSERT_FALSE(result.ok());
    // Exactly one request, so a failed refresh is not repeated within the same attempt.
    ASSERT_EQ(rest.requests_to("POST", "/api/auth/refresh").size(), 1u);
    const auto events = state_events();
    std::vector<nlohmann::json> prefix{state_payload("connecting")};
    if (road == Road::Forbidden) {
        prefix.push_back(
            state_payload("failed", nullptr, "Connection failed: HTTP error: 403 Forbidden"));
        prefix.push_back(state_payload("reconnecting", 1));
    }
    ASSERT_EQ(events.size(), prefix.size() + 1) << nlohmann::json(events).dump();
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), events.begin()))
        << nlohmann::json(events).dump();
    const auto auth = app->events_named("auth-changed");

    if (answer.refused) {
        EXPECT_EQ(result.error(), "登录已过期，请重新登录");
        EXPECT_EQ(events.back(), state_payload("failed", nullptr, "token_refresh_failed"));
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(auth[0]),
                  (nlohmann::json{{"email", nullptr}, {"isLoggedIn", false}}));
        EXPECT_FALSE(tokens->get_access_token());
        EXPECT_FALSE(tokens->get_refresh_token());
        // Signing out removes the metadata file as well as the tokens. The test stops here, since
        // no stored token is left for another attempt.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "token_metadata.json"));
        return;
    }

    // The sign-in stands: the attempt fails with the refresh's own text, cleaned.
    const std::string text = refresh_failure_logged();
    EXPECT_EQ(result.error(), api_client::sanitize_error_message(text)) << text;
    EXPECT_FALSE(result.error().empty());
    // Unlike a refused upgrade, whose event carries the raw text, a refresh that did not get
    // through is reported with the same cleaned text the caller receives.
    EXPECT_EQ(events.back(), state_payload("failed", nullptr, result.error()));
    EXPECT_TRUE(auth.empty());
    EXPECT_EQ(tokens->get_access_token(), "access-1");
    EXPECT_EQ(tokens->get_refresh_token(), "refresh-1");
    EXPECT_EQ(tokens->user_email(), kEmail);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "token_metadata.json"));
    EXPECT_FALSE(in_slot());

    // The next attempt refreshes again, and connects once the service answers.
    app->clear();
    // Nothing is reset between the attempts: the clock is still past the expiry, or access-1 is
    // still not accepted, so this one has to refresh too. The scripted answer served only the
    // first request, and the fake now issues a token, which brings the count to two.
    auto next = connect();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value(), "Connected");
    EXPECT_EQ(rest.requests_to("POST", "/api/auth/refresh").size(), 2u);
    EXPECT_EQ(tokens->get_access_token(), rest.last_access_token());
    EXPECT_EQ(state_events().back(), state_payload("connected"));
    EXPECT_TRUE(app->events_named("auth-changed").empty());
}

// Only 400, 401 and 403 count as a refusal of the refresh token. Any other outcome here, including
// 404, 429 and a 200 whose body is not the expected JSON, says nothing about the token and must
// leave the sign-in alone. The case that never answers ends through the one-second limit in
// api_options.
const RefreshAnswer kRefreshAnswers[] = {
    {"bad_request", {400, R"({"detail":"Malformed refresh token"})"}, true},
    {"unauthorized", {401, R"({"detail":"Invalid refresh token"})"}, true},
    {"forbidden", {403, R"({"detail":"Refresh token revoked"})"}, true},
    {"never_answers", {.never_answer = true}, false},
    {"dropped_connection", {.drop = true}, false},
    {"internal_error", {500, "Internal Server Error"}, false},
    {"bad_gateway", {502, "<html><body>502 Bad Gateway</body></html>"}, false},
    {"not_found", {404, R"({"detail":"Not Found"})"}, false},
    {"too_many_requests", {429, R"({"detail":"slow down"})"}, false},
    {"success_that_cannot_be_read", {200, "<html>captive portal</html>"}, false},
};

// Ten answers on two roads give twenty tests, named like bad_request_Expired.
INSTANTIATE_TEST_SUITE_P(Answers, RefreshAnswerTest,
                         ::testing::Combine(::testing::ValuesIn(kRefreshAnswers),
                                            ::testing::Values(Road::Expired, Road::Forbidden)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Road::Expired ? "_Expired"
                                                                              : "_Forbidden");
                         });

// The service down altogether: nothing listens where the refresh goes.
TEST_F(ConnectionServiceTest, RefreshWithTheServiceDownKeepsTheSignIn) {
    std::uint16_t closed_port = 0;
    {
        // Port 0 lets the system pick a free port. The acceptor closes at the end of the block,
        // which leaves a port number that nothing listens on.
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        closed_port = a.local_endpoint().port();
    }
    // Comes before sign_in(), which saves into whichever token storage is current.
    build_state("http://127.0.0.1:" + std::to_string(closed_port));
    sign_in();
    now += token_storage::kValiditySecs;
    auto result = connect();
    ASSERT_FALSE(result.ok());
    const std::string text = refresh_failure_logged();
    // Checks that the text starts with this prefix; what follows it depends on the system's own
    // error message.
    EXPECT_EQ(text.rfind("请求失败: ", 0), 0u) << text;
    EXPECT_EQ(result.error(), api_client::sanitize_error_message(text));
    EXPECT_EQ(state_events().back(), state_payload("failed", nullptr, result.error()));
    EXPECT_TRUE(app->events_named("auth-changed").empty());
    EXPECT_EQ(tokens->get_refresh_token(), "refresh-1");
    EXPECT_TRUE(log.contains(Level::warn, "keeping the stored tokens"));
}

// With nothing stored, the service takes the refresh road and stops there for want of a refresh
// token. It opens no connection at all, and no failed event follows the connecting one.
TEST_F(ConnectionServiceTest, NothingStoredCountsAsExpired) {
    auto result = connect();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Token 已过期，请重新登录");
    EXPECT_EQ(state_events(), std::vector<nlohmann::json>{state_payload("connecting")});
    EXPECT_TRUE(log.contains(Level::info, "Access token expired, attempting to refresh..."));
    EXPECT_EQ(svc.stats().tcp_accepted, 0u);
}

TEST_F(ConnectionServiceTest, ValidMetadataWithoutAccessToken) {
    {
        // Written by hand, because save_tokens() would store an access token too. The expiry is
        // 1700000000 + 3600 = 1700003600, an hour ahead of the fixture's clock. The temporary
        // stream closes at the end of the statement, so the file is complete before the storage
        // reads it.
        std::ofstream(dir.path() / "token_metadata.json")
            << R"({"user_email":")" << kEmail << R"(","expires_at":)" << now.load() + 3600 << "}";
    }
    build_state(svc.base_url());  // the credential store holds no tokens
    // Confirms that the metadata was read as valid; otherwise the connect would take the refresh
    // road and end with a different error.
    ASSERT_FALSE(tokens->is_token_expired());
    auto result = connect();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "请先登录获取 Token");
    EXPECT_EQ(state_events(), std::vector<nlohmann::json>{state_payload("connecting")});
}

TEST_F(ConnectionServiceTest, ServerThatNeverAnswersTimesOut) {
    sign_in();
    svc.set_never_answer(true);
    // Short enough to keep the test quick, and it appears in the expected text as 0.3 seconds.
    tuning.websocket.connect_timeout = 300ms;
    auto result = connect();
    ASSERT_FALSE(result.ok());
    const std::string text = "Connection timeout after 0.3 seconds";
    EXPECT_EQ(result.error(), api_client::sanitize_error_message(text));
    // A timeout is followed by a disconnected event after the failed one, whereas a second 403
    // leaves failed as the last state.
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{state_payload("connecting"),
                                                           state_payload("failed", nullptr, text),
                                                           state_payload("disconnected")}));
    EXPECT_TRUE(log.contains(Level::warn, "Connection failed after"));
}

TEST_F(ConnectionServiceTest, ClosedPortIsCleanedForTheUser) {
    std::uint16_t closed_port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        closed_port = a.local_endpoint().port();
    }
    build_state("http://127.0.0.1:" + std::to_string(closed_port));
    // The token is still valid here, so it is the upgrade that meets the closed port and not a
    // refresh.
    sign_in();
    auto result = connect();
    ASSERT_FALSE(result.ok());
    // The user sees only a general message, without the address or the system's error text.
    EXPECT_EQ(result.error(), "连接失败");
    EXPECT_EQ(state_events().back(), state_payload("disconnected"));
}

TEST_F(ConnectionServiceTest, ConnectionCommands) {
    namespace cmd = commands::connection;
    auto run = [this](auto f) { return testing::sync_await(rt.executor(), f); };
    EXPECT_FALSE(run(
        [this]() -> asio::awaitable<bool> { co_return co_await cmd::check_connection(state); }));
    // Compared as a string, so the exact shape counts: the command's answer leaves out the attempt
    // and the message, which the events carry as nulls.
    EXPECT_EQ(run([this]() -> asio::awaitable<nlohmann::ordered_json> {
                  co_return co_await cmd::get_connection_state(state);
              }).dump(),
              R"({"state":"disconnected"})");

    sign_in();
    accept("access-1");
    auto connected = *run([this]() -> asio::awaitable<std::optional<core::Result<std::string>>> {
        co_return co_await cmd::connect_to_server(state, app, tuning);
    });
    ASSERT_TRUE(connected.ok()) << connected.error();
    EXPECT_TRUE(run(
        [this]() -> asio::awaitable<bool> { co_return co_await cmd::check_connection(state); }));
    EXPECT_EQ(run([this]() -> asio::awaitable<nlohmann::ordered_json> {
                  co_return co_await cmd::get_connection_state(state);
              }).dump(),
              R"({"state":"connected"})");

    app->clear();
    // The second disconnect finds the slot already empty and must do nothing; the single close
    // counted below confirms it.
    for (int i = 0; i < 2; ++i)
        run([this]() -> asio::awaitable<void> { co_await cmd::disconnect_from_server(state); });
    EXPECT_FALSE(run(
        [this]() -> asio::awaitable<bool> { co_return co_await cmd::check_connection(state); }));
    EXPECT_EQ(run([this]() -> asio::awaitable<nlohmann::ordered_json> {
                  co_return co_await cmd::get_connection_state(state);
              }).dump(),
              R"({"state":"disconnected"})");
    EXPECT_TRUE(svc.wait_until([](const auto& s) { return s.closes_received == 1; }));
    // The one event comes from the message handler once the reader has ended.
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 5s));
    EXPECT_TRUE(log.contains(Level::info, "Message handler ended - connection lost"));
    // Gives a surplus event time to arrive, since the wait above returns as soon as there is one.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(state_events(), std::vector<nlohmann::json>{state_payload("disconnected")});

    // The health check succeeds although the slot was emptied above, so it does not depend on an
    // open link.
    EXPECT_TRUE(run([this]() -> asio::awaitable<bool> {
        co_return co_await commands::server::health_check(state);
    }));
}

TEST_F(ConnectionServiceTest, LostLinkIsReportedByTheMessageHandler) {
    sign_in();
    accept("access-1");
    // Replaces the one-hour delay set by the fixture, with which the watchdog would not give up
    // the link while the test waits.
    tuning.heartbeat = {};  // the program's: a dropped link is given up at once
    ASSERT_TRUE(connect().ok());
    app->clear();
    svc.drop_sessions();
    // The watchdog empties the slot; the handler then ends and reports again.
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 2, 5s));
    // Two equal events are expected here, one from each of the two, where a deliberate disconnect
    // gives only the handler's.
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{state_payload("disconnected"),
                                                           state_payload("disconnected")}));
    EXPECT_FALSE(in_slot());
}

}  // namespace
}  // namespace orvane::application::services
