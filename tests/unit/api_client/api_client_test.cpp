#include "api_client/api_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"
#include "support/test_ca.hpp"

namespace orvane::api_client {
namespace {

using spdlog::level::level_enum;
using testing::FakeRest;
using testing::FakeService;
using testing::sync_await;

struct VocabularyRequest {
    std::string last_sync_time;
};
struct VocabularyResponse {
    std::string sync_time;
};

}  // namespace
}  // namespace orvane::api_client

namespace orvane::core::json {
template <>
struct Codec<api_client::VocabularyRequest> {
    static nlohmann::ordered_json write(const api_client::VocabularyRequest& r) {
        return nlohmann::ordered_json{{"local_changes", nlohmann::ordered_json::array()},
                                      {"last_sync_time", r.last_sync_time}};
    }
};
template <>
struct Codec<api_client::VocabularyResponse> {
    static api_client::VocabularyResponse read(const Value& v) {
        api_client::VocabularyResponse r;
        read_struct(v, "VocabularySyncResponse", {required("sync_time", r.sync_time)});
        return r;
    }
};
}  // namespace orvane::core::json

namespace orvane::api_client {
namespace {

constexpr const char* kEmail = "ann@example.com";

class ApiClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rest.add_account({kEmail, "pw", "u1", "Ann", "pro"});
        rest.grant_access_token(kEmail, "tok-1");
        service.set_http_handler(rest.handler());
    }

    std::unique_ptr<ApiClient> client(ApiClientOptions options = {}) {
        return std::make_unique<ApiClient>(service.base_url(), options);
    }
    std::unique_ptr<ApiClient> signed_in_client(ApiClientOptions options = {}) {
        auto c = client(options);
        sync_await(c->set_access_token(std::string("tok-1")));
        return c;
    }

    FakeRest rest;
    FakeService service{FakeService::Options{}};
};

// A port with nothing listening on it.
unsigned short closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

TEST_F(ApiClientTest, LoginSendsSortedBodyStoresTokenAndKeepsEmailOutOfInfoLogs) {
    core::logging::CaptureLog capture;
    auto c = client();
    auto r = sync_await(c->login(kEmail, "pw"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().access_token, rest.last_access_token());
    ASSERT_TRUE(r.value().user);
    EXPECT_EQ(r.value().user->nickname, std::optional<std::string>("Ann"));
    EXPECT_EQ(sync_await(c->get_access_token()), rest.last_access_token());

    auto seen = rest.requests_to("POST", "/api/auth/login");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"email":"ann@example.com","password":"pw"})");
    EXPECT_EQ(seen[0].header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_FALSE(seen[0].header("Authorization"));

    EXPECT_TRUE(capture.contains(level_enum::debug, "Logging in with email: ann@example.com"));
    EXPECT_TRUE(capture.contains(level_enum::debug, "Login successful for: ann@example.com"));
    for (const auto& line : capture.lines()) {
        if (line.level > level_enum::debug)
            EXPECT_EQ(line.message.find(kEmail), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("pw\""), std::string::npos) << line.message;
    }
}

TEST_F(ApiClientTest, RegisterSendsNameOnlyWhenGiven) {
    auto c = client();
    ASSERT_TRUE(sync_await(c->register_user("new@example.com", "p1", std::string("Neo"))).ok());
    ASSERT_TRUE(sync_await(c->register_user("two@example.com", "p2", std::nullopt)).ok());
    auto seen = rest.requests_to("POST", "/api/auth/register");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, R"({"email":"new@example.com","name":"Neo","password":"p1"})");
    EXPECT_EQ(seen[1].body, R"({"email":"two@example.com","password":"p2"})");

    auto again = sync_await(c->register_user("two@example.com", "p2", std::nullopt));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), R"(注册失败: {"detail":"Email already registered"})");
}

TEST_F(ApiClientTest, LoginRefusedHasNoAuthInvalidPrefixAndLogsStatusWithReason) {
    core::logging::CaptureLog capture;
    auto c = client();
    auto r = sync_await(c->login(kEmail, "wrong"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), R"(登录失败: {"detail":"Invalid email or password"})");
    EXPECT_TRUE(capture.contains(
        level_enum::err,
        R"(Login failed: 401 Unauthorized - {"detail":"Invalid email or password"})"));
    EXPECT_FALSE(sync_await(c->get_access_token()));
}

TEST_F(ApiClientTest, RefreshStoresNewTokenAndFailureKeepsTheOld) {
    rest.grant_refresh_token(kEmail, "rt-old");
    auto c = signed_in_client();
    auto ok = sync_await(c->refresh_token("rt-old")).response;
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(sync_await(c->get_access_token()), ok.value().access_token);
    auto seen = rest.requests_to("POST", "/api/auth/refresh");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"refresh_token":"rt-old"})");
    EXPECT_FALSE(seen[0].header("Authorization"));

    core::logging::CaptureLog capture;
    auto refused = sync_await(c->refresh_token("rt-old"));  // rotated away
    ASSERT_FALSE(refused.response.ok());
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.response.error(), R"(Token 刷新失败: {"detail":"Invalid refresh token"})");
    EXPECT_EQ(sync_await(c->get_access_token()), ok.value().access_token);
    EXPECT_TRUE(capture.contains(level_enum::err,
                                 R"(Token refresh failed: {"detail":"Invalid refresh token"})"));
}

// The answer of a sign-in that is no longer current: the keeper is shown the
// answer, refuses it, and the cell keeps the token it had.
TEST_F(ApiClientTest, AnAnswerTheKeeperRefusesLeavesTheTokenCellAlone) {
    rest.grant_refresh_token(kEmail, "rt-old");
    struct Case {
        const char* name;
        std::function<core::Result<records::LoginResponse>(ApiClient&, Adopt)> call;
        const char* failure;
    };
    const Case cases[] = {
        {"login",
         [](ApiClient& c, Adopt a) { return sync_await(c.login(kEmail, "pw", std::move(a))); },
         "登录失败: "},
        {"register",
         [](ApiClient& c, Adopt a) {
             return sync_await(
                 c.register_user("late@example.com", "pw", std::nullopt, std::move(a)));
         },
         "注册失败: "},
        {"refresh",
         [](ApiClient& c, Adopt a) {
             auto outcome = sync_await(c.refresh_token("rt-old", std::move(a)));
             EXPECT_TRUE(outcome.superseded);
             EXPECT_FALSE(outcome.refused);
             return outcome.response;
         },
         "Token 刷新失败: "},
    };
    for (const auto& c : cases) {
        auto client = signed_in_client();
        std::optional<std::string> seen_while_locked;
        Adopt refuse = [&](const records::LoginResponse& r) {
            seen_while_locked = r.access_token;
            return false;
        };
        auto r = c.call(*client, refuse);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), std::string(c.failure) + std::string(kSupersededText)) << c.name;
        ASSERT_TRUE(seen_while_locked) << c.name;
        EXPECT_EQ(*seen_while_locked, rest.last_access_token()) << c.name;
        EXPECT_EQ(sync_await(client->get_access_token()), std::optional<std::string>("tok-1"))
            << c.name;
    }
}

// Every authenticated operation, reduced to "compact JSON of the answer or the error".
struct Op {
    const char* method;
    const char* path;
    const char* label;
    std::function<core::Result<std::string>(ApiClient&)> call;
};

template <class T>
core::Result<std::string> as_json(core::Result<T> r) {
    if (!r.ok()) return core::fail(r.error());
    return core::json::write_compact(r.value());
}

std::vector<Op> authenticated_ops() {
    return {
        {"GET", "/api/users/me", "获取用户信息失败",
         [](ApiClient& c) { return as_json(sync_await(c.get_user_info())); }},
        {"GET", "/api/users/me/quota", "获取配额信息失败",
         [](ApiClient& c) { return as_json(sync_await(c.get_quota())); }},
        {"GET", "/api/users/me/available-models", "获取可用模型失败",
         [](ApiClient& c) { return as_json(sync_await(c.get_available_models())); }},
        {"GET", "/api/users/me/preferences", "获取用户偏好失败",
         [](ApiClient& c) { return as_json(sync_await(c.get_preferences())); }},
        {"PATCH", "/api/users/me/preferences", "更新偏好失败",
         [](ApiClient& c) {
             return as_json(
                 sync_await(c.update_preferences({std::nullopt, std::string("m"), std::nullopt})));
         }},
        {"POST", "/api/vocabulary/sync", "同步失败",
         [](ApiClient& c) {
             auto r = sync_await(c.sync_vocabulary<VocabularyResponse>(VocabularyRequest{"t0"}));
             if (!r.ok()) return core::Result<std::string>::failure(r.error());
             return core::Result<std::string>(r.value().sync_time);
         }},
    };
}

TEST_F(ApiClientTest, AuthenticatedOperationsSucceedWithTheBearerToken) {
    const std::vector<std::string> expected = {
        R"({"id":"u1","email":"ann@example.com","nickname":"Ann","subscription_tier":"pro"})",
        R"({"tier":"pro","daily_used":3,"daily_limit":100,"monthly_used":40,"monthly_limit":3000,)"
        R"("daily_remaining":97,"monthly_remaining":2960,"is_unlimited":false,)"
        R"("reset_daily_at":"2026-12-16T00:00:00Z","reset_monthly_at":"2027-01-01T00:00:00Z"})",
        R"({"tier":"pro","ai_providers":["openai","local"],"ai_models":{"local":["tiny"],"openai":["gpt-small","gpt-large"]},)"
        R"("default_ai_provider":"openai","default_ai_model":"gpt-small","asr_providers":["whisper"],)"
        R"("default_asr_provider":"whisper","features":["ai_rewrite"]})",
        R"({"preferred_ai_provider":null,"preferred_ai_model":null,"preferred_asr_provider":null})",
        R"({"preferred_ai_provider":null,"preferred_ai_model":"m","preferred_asr_provider":null})",
        "2026-12-15T12:00:00Z",
    };
    auto c = signed_in_client();
    auto ops = authenticated_ops();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        auto r = ops[i].call(*c);
        ASSERT_TRUE(r.ok()) << ops[i].path << ": " << r.error();
        EXPECT_EQ(r.value(), expected[i]) << ops[i].path;
        auto seen = rest.requests_to(ops[i].method, ops[i].path);
        ASSERT_FALSE(seen.empty()) << ops[i].path;
        EXPECT_EQ(seen.back().header("Authorization"), std::optional<std::string>("Bearer tok-1"));
    }
    EXPECT_EQ(rest.requests_to("PATCH", "/api/users/me/preferences").back().body,
              R"({"preferred_ai_model":"m"})");
    EXPECT_EQ(rest.requests_to("POST", "/api/vocabulary/sync").back().body,
              R"({"local_changes":[],"last_sync_time":"t0"})");
}

TEST_F(ApiClientTest, AuthenticatedOperationsWithoutTokenSendNothing) {
    core::logging::CaptureLog capture;
    auto c = client();
    for (const auto& op : authenticated_ops()) {
        auto r = op.call(*c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "未登录") << op.path;
    }
    EXPECT_EQ(rest.request_count(), 0u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ApiClientTest, ErrorStatusesMapToTheirTexts) {
    struct Mapping {
        int status;
        std::string body;
        bool auth_invalid;
    };
    const Mapping mappings[] = {
        {401, "expired", true},
        {403, "forbidden: 你好", true},
        {404, "no such thing", false},
        {500, "", false},
    };
    auto c = signed_in_client();
    for (const auto& op : authenticated_ops()) {
        for (const auto& m : mappings) {
            rest.script(op.method, op.path, {m.status, m.body});
            auto r = op.call(*c);
            ASSERT_FALSE(r.ok()) << op.path << " " << m.status;
            const std::string plain = std::string(op.label) + ": " + m.body;
            EXPECT_EQ(r.error(), m.auth_invalid ? "AUTH_INVALID:" + plain : plain)
                << op.path << " " << m.status;
        }
        rest.script(op.method, op.path, {200, "{\"not\": \"the record\""});
        auto unparsable = op.call(*c);
        ASSERT_FALSE(unparsable.ok());
        EXPECT_EQ(unparsable.error().rfind("解析响应失败: ", 0), 0u) << unparsable.error();
        rest.script(op.method, op.path, {200, "[]"});
        auto wrong_shape = op.call(*c);
        ASSERT_FALSE(wrong_shape.ok());
        // Only objects are records: an array is refused, not read by position.
        EXPECT_EQ(
            wrong_shape.error().rfind("解析响应失败: invalid type: sequence, expected struct", 0),
            0u)
            << wrong_shape.error();
    }
}

// A proxy's error page in front of the service: the user is shown the label
// and the status, not the page; the log keeps the page. JSON and plain bodies
// are shown as they came.
TEST_F(ApiClientTest, AWebPageBodyIsShownByItsStatusAlone) {
    const std::string page =
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
        "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
        "</body>\r\n</html>\r\n";
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string shown;  // after "label: "
    };
    const Case cases[] = {
        {"page by content type",
         502,
         "Bad gateway, try later",
         {{"Content-Type", "text/html; charset=utf-8"}},
         "502 Bad Gateway"},
        {"xhtml page",
         503,
         "unavailable",
         {{"Content-Type", "Application/XHTML+XML"}},
         "503 Service Unavailable"},
        {"page without a content type", 502, page, {}, "502 Bad Gateway"},
        {"page after blanks, as plain text",
         504,
         "\n  <!DOCTYPE html><p>timeout</p>",
         {{"Content-Type", "text/plain"}},
         "504 Gateway Timeout"},
        {"JSON",
         502,
         R"({"detail":"upstream down"})",
         {{"Content-Type", "application/json"}},
         R"({"detail":"upstream down"})"},
        {"plain text", 502, "upstream down", {{"Content-Type", "text/plain"}}, "upstream down"},
    };
    core::logging::CaptureLog capture;
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        rest.script("POST", "/api/auth/login", {k.status, k.body, k.headers});
        auto login = sync_await(c->login(kEmail, "pw"));
        ASSERT_FALSE(login.ok());
        EXPECT_EQ(login.error(), "登录失败: " + k.shown);
    }
    EXPECT_TRUE(capture.contains(level_enum::err, "Login failed: 502 Bad Gateway - <html>"));

    // Every call words it the same way, the credentials-rejected form too.
    auto signed_in = signed_in_client();
    for (const auto& op : authenticated_ops()) {
        SCOPED_TRACE(op.path);
        rest.script(op.method, op.path, {502, page, {}});
        auto r = op.call(*signed_in);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), std::string(op.label) + ": 502 Bad Gateway");
        rest.script(op.method, op.path, {403, page, {{"Content-Type", "text/html"}}});
        r = op.call(*signed_in);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "AUTH_INVALID:" + std::string(op.label) + ": 403 Forbidden");
    }
    rest.script("POST", "/api/auth/register", {502, page, {}});
    EXPECT_EQ(sync_await(c->register_user(kEmail, "pw", std::nullopt)).error(),
              "注册失败: 502 Bad Gateway");
}

TEST_F(ApiClientTest, PreferenceUpdateTakesDetailOnlyWhenItIsAString) {
    core::logging::CaptureLog capture;
    auto c = signed_in_client();
    const std::pair<std::string, std::string> cases[] = {
        {R"({"detail":"provider not allowed"})", "更新偏好失败: provider not allowed"},
        {"plain text", "更新偏好失败: plain text"},
        {R"({"detail":5})", R"(更新偏好失败: {"detail":5})"},
        {R"(["detail"])", R"(更新偏好失败: ["detail"])"},
    };
    for (const auto& [body, expected] : cases) {
        rest.script("PATCH", "/api/users/me/preferences", {500, body});
        auto r = sync_await(c->update_preferences({}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), expected);
    }
    EXPECT_TRUE(capture.contains(
        level_enum::err, "Update user preferences failed: 500 Internal Server Error - plain text"));
    EXPECT_TRUE(capture.contains(
        level_enum::debug,
        "Updating user preferences: UserPreferenceUpdate { preferred_ai_provider: None, "
        "preferred_ai_model: None, preferred_asr_provider: None }"));
    rest.script("PATCH", "/api/users/me/preferences", {403, R"({"detail":"no"})"});
    auto r = sync_await(c->update_preferences({}));
    EXPECT_EQ(r.error(), R"(AUTH_INVALID:更新偏好失败: {"detail":"no"})");
}

TEST_F(ApiClientTest, TransportFailureAndHealthCheck) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
    ApiClient down(dead);
    auto r = sync_await(down.login(kEmail, "pw"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();

    core::logging::CaptureLog capture;
    EXPECT_FALSE(sync_await(down.health_check()));
    EXPECT_TRUE(capture.contains(level_enum::debug, "Health check failed: "));

    auto c = client(ApiClientOptions{.health_timeout = std::chrono::milliseconds(300)});
    EXPECT_TRUE(sync_await(c->health_check()));
    rest.script("GET", "/api/health", {204, ""});
    EXPECT_TRUE(sync_await(c->health_check()));
    rest.script("GET", "/api/health", {503, "down"});
    EXPECT_FALSE(sync_await(c->health_check()));
    rest.script("GET", "/api/health", {.never_answer = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sync_await(c->health_check()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ApiClientTest, SlowAnswersEndAtTheTotalTimeout) {
    auto c = signed_in_client(ApiClientOptions{.total_timeout = std::chrono::milliseconds(300)});
    rest.script("GET", "/api/users/me", {.never_answer = true});
    auto r = sync_await(c->get_user_info());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
    rest.script("GET", "/api/users/me",
                {.body = R"({"id":"u","email":"e","subscription_tier":"f"})",
                 .delay = std::chrono::milliseconds(50)});
    auto slow = sync_await(c->get_user_info());
    EXPECT_TRUE(slow.ok()) << slow.error();
}

TEST_F(ApiClientTest, BaseUrlIsUsedAsGivenAndReplacedAtOnce) {
    ApiClient slash(service.base_url() + "/");
    sync_await(slash.set_access_token(std::string("tok-1")));
    (void)sync_await(slash.get_user_info());
    ASSERT_FALSE(rest.requests().empty());
    EXPECT_EQ(rest.requests().back().target, "//api/users/me");

    FakeRest other_rest;
    other_rest.add_account({kEmail, "pw2", "u9", std::nullopt, "free"});
    FakeService other{FakeService::Options{}};
    other.set_http_handler(other_rest.handler());
    auto c = client();
    sync_await(c->set_base_url(other.base_url()));
    EXPECT_EQ(sync_await(c->get_base_url()), other.base_url());
    EXPECT_TRUE(sync_await(c->login(kEmail, "pw2")).ok());
    EXPECT_EQ(other_rest.request_count(), 1u);
}

TEST_F(ApiClientTest, TokenWithControlCharactersIsNeverSent) {
    auto c = client();
    for (const std::string& bad :
         std::vector<std::string>{"tok\r\nX-Injected: 1", std::string("tok\0x", 5), "tok\x7f"}) {
        sync_await(c->set_access_token(bad));
        auto r = sync_await(c->get_user_info());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
        EXPECT_EQ(r.error().find(bad), std::string::npos) << r.error();
    }
    EXPECT_EQ(rest.request_count(), 0u);
}

TEST_F(ApiClientTest, BodiesAreCappedAndLoggedShortAndEscaped) {
    auto c = signed_in_client(ApiClientOptions{.max_body_bytes = 4096});
    rest.script("GET", "/api/users/me", {200, std::string(8192, ' ') + "{}"});
    auto big_ok = sync_await(c->get_user_info());
    ASSERT_FALSE(big_ok.ok());
    EXPECT_EQ(big_ok.error().rfind("解析响应失败: ", 0), 0u) << big_ok.error();
    rest.script("GET", "/api/users/me", {500, std::string(8192, 'x')});
    EXPECT_EQ(sync_await(c->get_user_info()).error(), "获取用户信息失败: Unknown error");

    core::logging::CaptureLog capture;
    std::string body = "first line\nsecond line\x1b[0m";
    body += std::string(3000, 'y');
    rest.script("GET", "/api/users/me/preferences", {500, body});
    auto r = sync_await(c->get_preferences());
    EXPECT_EQ(r.error(), "获取用户偏好失败: " + body);  // the user gets the body unchanged
    bool found = false;
    for (const auto& line : capture.lines()) {
        if (line.message.rfind("Get user preferences failed: ", 0) != 0) continue;
        found = true;
        EXPECT_LT(line.message.size(), 1100u);
        EXPECT_EQ(line.message.find('\n'), std::string::npos);
        EXPECT_EQ(line.message.find('\x1b'), std::string::npos);
        EXPECT_NE(line.message.find("first line\\nsecond line\\u{1b}[0m"), std::string::npos);
    }
    EXPECT_TRUE(found);
}

TEST_F(ApiClientTest, UserInfoOfTheUrlNeverLeavesTheClient) {
    std::string url = service.base_url();
    url.insert(url.find("://") + 3, "someone:s3cret@");
    ApiClient c(url);
    ASSERT_TRUE(sync_await(c.login(kEmail, "pw")).ok());
    auto seen = rest.requests().back();
    EXPECT_FALSE(seen.header("Authorization"));
    auto host = seen.header("Host");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->find("someone"), std::string::npos);
    EXPECT_EQ(service.base_url().find(*host), 7u);  // "http://" + host:port
}

}  // namespace
}  // namespace orvane::api_client

namespace orvane::api_client {
namespace {

// Certificates are always verified: the test CA is trusted only when given.
TEST(ApiClientTls, VerifiesTheServerAgainstTheGivenCa) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvane-rest-tls-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto ca = testing::TestCa::create(dir);
    FakeService::Options options;
    options.tls = true;
    options.cert_file = ca.server_cert;
    options.key_file = ca.server_key;
    FakeService tls(options);
    FakeRest rest;
    rest.add_account({kEmail, "pw", "u1", std::nullopt, "free"});
    tls.set_http_handler(rest.handler());
    ASSERT_EQ(tls.base_url().rfind("https://", 0), 0u);

    ApiClient trusted(tls.base_url(), ApiClientOptions{.ca_file = ca.ca_cert.string()});
    auto ok = sync_await(trusted.login(kEmail, "pw"));
    EXPECT_TRUE(ok.ok()) << ok.error();

    ApiClient untrusted(tls.base_url());
    auto refused = sync_await(untrusted.login(kEmail, "pw"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("请求失败: ", 0), 0u) << refused.error();
    EXPECT_FALSE(sync_await(untrusted.health_check()));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::api_client
