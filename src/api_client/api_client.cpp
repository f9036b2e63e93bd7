/*
 * Talks to the account service over HTTP: sign-in, user data, preferences, vocabulary sync and a
 * health probe. A request method fills a Call and awaits exchange, which copies the base URL and,
 * where needed, the token under their locks, runs the blocking transfer on the worker pool and
 * gives back an Answer. The method then judges the status, reads the body and words the failure
 * for the user. Tokens from the service enter through take_sign_in, which asks the caller's adopt
 * hook under the token lock, so the hook can turn away a late answer.
 */
#include "api_client/api_client.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <mutex>

#include "api_client/curl_transport.hpp"
#include "api_client/http_text.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/async_rwlock.hpp"
#include "network/ws_url.hpp"

namespace orvane::api_client {

namespace asio = boost::asio;
using records::AvailableModelsResponse;
using records::LoginResponse;
using records::QuotaInfo;
using records::UserInfo;
using records::UserPreferenceResponse;
using records::UserPreferenceUpdate;

namespace {

// The logger is fetched once, on the first call. The language guarantees a single initialisation
// even when several threads arrive together.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::api_client");
    return logger;
}

constexpr std::string_view kNotSignedIn = "未登录";
constexpr std::string_view kUnknownError = "Unknown error";

// The bytes are read as unsigned char because plain char may be signed: UTF-8 bytes from 0x80 up
// would then be negative, fall below 0x20 and be refused. As written, "é" (0xC3 0xA9) passes,
// while a tab, a line break or DEL counts as a control character.
bool has_control_character(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Plain HTTP to a host other than this machine (the rule the WebSocket side
// warns by): passwords and tokens would cross the network in the clear.
bool is_cleartext_remote(std::string_view url) {
    // The answer only feeds a warning, so a URL that does not parse simply gives none.
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    return parsed->scheme_id() == boost::urls::scheme::http &&
           !network::is_loopback_host(parsed->host_address());
}

// For answers already judged a success. A body that broke off is refused before parsing, with the
// transport's reason; parsing the cut text would report a syntax error and hide the real cause.
template <class T>
core::Result<T> parse_record(const TransportResult& r) {
    if (!r.body_complete) return core::fail("解析响应失败: " + r.body_error);
    auto parsed = core::json::read_text<T>(r.body);
    if (!parsed.ok()) return core::fail("解析响应失败: " + parsed.error());
    return parsed;
}

// The text of a non-success answer; "Unknown error" when the body could not be read.
std::string error_body(const TransportResult& r) {
    if (!r.body_complete) return std::string(kUnknownError);
    return decode_body_text(r.body, r.content_type);
}

// That text as the user is shown it (a web page only by its status); the log
// keeps the body itself.
std::string shown(const TransportResult& r, std::string body) {
    return shown_error_body(r.status, std::move(body), r.content_type);
}

// A string member `detail` of a JSON object body, when there is one.
std::optional<std::string> detail_of(const std::string& body) {
    try {
        const auto value = core::json::parse(body);
        if (!value.is_object()) return std::nullopt;
        std::optional<std::string> detail;
        for (const auto& member : value.members()) {
            // As with a map, a later duplicate replaces an earlier one.
            if (member.key != "detail") continue;
            // A later value of another type clears an earlier string: {"detail":"a","detail":1}
            // ends with no detail.
            detail = member.value.is_string() ? std::optional<std::string>(member.value.as_string())
                                              : std::nullopt;
        }
        return detail;
    } catch (const core::json::Error&) {
        return std::nullopt;
    }
}

std::string compact(const nlohmann::json& body) { return core::json::to_compact(body); }

// Runs the blocking exchange on a worker thread and resumes the caller on its
// own executor with the result. (Plain handlers rather than a coroutine
// lambda: captures of coroutine lambdas are fragile with g++ 12.)
asio::awaitable<TransportResult> perform_on_pool(asio::thread_pool& pool, CurlTransport& transport,
                                                 TransportRequest request) {
    // async_initiate suspends the coroutine and hands over its handler, which must be called
    // exactly once to resume it. The job owns the request by move, but holds pool and transport by
    // reference, so both must outlive the transfer.
    return asio::async_initiate<decltype(asio::use_awaitable), void(TransportResult)>(
        [&pool, &transport](auto handler, TransportRequest req) {
            asio::post(
                pool, [&transport, handler = std::move(handler), req = std::move(req)]() mutable {
                    TransportResult result = transport.perform(req);
                    // The executor is taken before handler is moved into the next lambda; asked
                    // for afterwards, it would come from a moved-from handler. Dispatching to it
                    // brings the coroutine back to its own executor instead of letting it run on
                    // in the pool thread.
                    auto ex = asio::get_associated_executor(handler);
                    asio::dispatch(
                        ex, [handler = std::move(handler), result = std::move(result)]() mutable {
                            std::move(handler)(std::move(result));
                        });
                });
        },
        asio::use_awaitable, std::move(request));
}

}  // namespace

// The prefix comes first, so the start of the text marks the failure as one of the sign-in.
std::string auth_invalid_error(std::string_view label, std::string body) {
    std::string out(kAuthInvalidPrefix);
    out.append(label);
    out.append(": ");
    out.append(body);
    return out;
}

// What exchange needs to know about one request. The Call lives in the calling coroutine's frame
// until exchange is done, which is why log_start may capture that coroutine's parameters by
// reference. log_start may be empty. health selects the probe's own timeout, stops after the
// response head and returns the transport error without the usual prefix.
struct ApiClient::Call {
    const char* method;
    std::string path;
    bool authenticated = false;
    std::optional<std::string> body;
    std::function<void()> log_start;
    bool health = false;
};

// Either failure is set and response is left at its defaults, or failure is absent and response
// holds an answer of whatever status. Test failure first: the status means nothing while it is
// set.
struct ApiClient::Answer {
    // Set when the operation failed before any answer ("未登录", "请求失败: ...").
    std::optional<std::string> failure;
    TransportResult response;
};

// Members are destroyed in reverse order, so pool goes before transport, which its jobs use by
// reference; keep transport declared first. Each async lock guards the member declared right after
// it, and the mutex guards cleartext_warned.
struct ApiClient::Impl {
    ApiClientOptions options;
    CurlTransport transport;
    asio::thread_pool pool;
    mutable core::runtime::AsyncRwLock base_url_lock;
    std::string base_url;
    mutable core::runtime::AsyncRwLock token_lock;
    std::optional<std::string> access_token;
    // The last base URL warned about, so the warning comes once per server
    // rather than with every request.
    std::mutex cleartext_mutex;
    std::string cleartext_warned;

    // Remembers one URL, not a list: requests to remote plain-HTTP servers A, A, B, A warn three
    // times, for A, for B and for A again. Comparing and storing under one lock keeps two
    // simultaneous requests to the same server from both warning.
    void warn_if_cleartext(const std::string& url) {
        if (!is_cleartext_remote(url)) return;
        std::lock_guard lock(cleartext_mutex);
        if (cleartext_warned == url) return;
        cleartext_warned = url;
        log()->warn("Unencrypted HTTP connection to {}: passwords and tokens travel in the clear",
                    network::url_for_log(url));
    }

    // A pool of zero threads would never run a posted job and the awaiting call would hang, so 0
    // becomes 1.
    Impl(std::string url, ApiClientOptions opts)
        : options(opts),
          transport(TransportOptions{opts.connect_timeout, opts.max_body_bytes, opts.ca_file}),
          pool(opts.worker_threads == 0 ? 1 : opts.worker_threads),
          base_url(std::move(url)) {}
};

ApiClient::ApiClient(std::string base_url, ApiClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(base_url), std::move(options))) {}

// Waits for queued and running transfers while Impl is still whole. The pool's own destructor
// would stop it first and abandon jobs not yet started, so their callers would never be resumed.
ApiClient::~ApiClient() { impl_->pool.join(); }

// Hands out a copy made under the read lock. exchange therefore holds no lock during the transfer,
// and a token change touches only requests that read the token after it.
asio::awaitable<std::optional<std::string>> ApiClient::get_access_token() const {
    auto guard = co_await impl_->token_lock.read();
    co_return impl_->access_token;
}

asio::awaitable<void> ApiClient::set_access_token(std::optional<std::string> token) {
    auto guard = co_await impl_->token_lock.write();
    impl_->access_token = std::move(token);
}

asio::awaitable<void> ApiClient::clear_access_token() {
    auto guard = co_await impl_->token_lock.write();
    impl_->access_token.reset();
}

// Checking and filling share one write lock, so a token set by a sign-in in the meantime is not
// overwritten by the stored one. stored runs with the lock held, and only when there is no token;
// it must not wait for another token method of this client, which would need the same lock.
asio::awaitable<void> ApiClient::fill_access_token(
    std::function<std::optional<std::string>()> stored) {
    auto guard = co_await impl_->token_lock.write();
    if (impl_->access_token) co_return;
    impl_->access_token = stored();
}

asio::awaitable<void> ApiClient::set_base_url(std::string url) {
    auto guard = co_await impl_->base_url_lock.write();
    impl_->base_url = std::move(url);
}

asio::awaitable<std::string> ApiClient::get_base_url() const {
    auto guard = co_await impl_->base_url_lock.read();
    co_return impl_->base_url;
}

// adopt runs under the write lock, so no other change of the token can come between its consent
// and the store. When it declines, the present token stays as it is. An empty adopt accepts every
// answer.
asio::awaitable<bool> ApiClient::take_sign_in(const LoginResponse& response, const Adopt& adopt) {
    auto guard = co_await impl_->token_lock.write();
    if (adopt && !adopt(response)) co_return false;
    impl_->access_token = response.access_token;
    co_return true;
}

// Gives the same wording as parse_record, for a body that is handed out unparsed by
// sync_vocabulary_exchange.
std::string ApiClient::parse_failure(std::string_view description) {
    return "解析响应失败: " + std::string(description);
}

// Turns a Call into one transfer. A missing token or one that cannot be sent ends it before
// anything reaches the network; after that only a transfer without a response counts as a failure.
// A 404 or 500 is an ordinary answer here and is left to the caller to judge.
asio::awaitable<ApiClient::Answer> ApiClient::exchange(const Call& call) {
    TransportRequest request;
    request.method = call.method;
    // (No temporaries inside co_await expressions: g++ 12 may destroy them twice.)
    std::string base = co_await get_base_url();
    impl_->warn_if_cleartext(base);
    request.url = base + call.path;
    if (call.authenticated) {
        std::optional<std::string> token = co_await get_access_token();
        if (!token) co_return Answer{std::string(kNotSignedIn), {}};
        // Logged only once a token is there, so an authenticated call made while signed out leaves
        // no start line.
        if (call.log_start) call.log_start();
        // A header value with control characters would split or corrupt the
        // request; it is refused here and never sent.
        if (has_control_character(*token)) {
            co_return Answer{
                "请求失败: the access token contains control characters and cannot be sent", {}};
        }
        request.bearer_token = std::move(*token);
    } else if (call.log_start) {
        call.log_start();
    }
    request.json_body = call.body;
    request.total_timeout =
        call.health ? impl_->options.health_timeout : impl_->options.total_timeout;
    request.stop_after_head = call.health;

    TransportResult response =
        co_await perform_on_pool(impl_->pool, impl_->transport, std::move(request));

    // This covers only the case of no response. A response whose body broke off goes on to the
    // caller, which has to look at body_complete before using the body.
    if (!response.responded) {
        if (call.health) co_return Answer{response.transport_error, {}};
        co_return Answer{"请求失败: " + response.transport_error, {}};
    }
    co_return Answer{std::nullopt, std::move(response)};
}

// Signs in and puts the new token in place before returning, so the caller can make authenticated
// calls at once. A failure of any kind leaves the present token untouched.
asio::awaitable<core::Result<LoginResponse>> ApiClient::login(std::string email,
                                                              std::string password, Adopt adopt) {
    Call call{"POST", "/api/auth/login", false,
              compact(nlohmann::json{{"email", email}, {"password", password}}),
              [&] { log()->debug("Logging in with email: {}", email); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<LoginResponse>(r);
        if (!parsed.ok()) co_return parsed;
        // Comes after parsing, so a malformed success answer never reaches adopt or the token.
        const bool kept = co_await take_sign_in(parsed.value(), adopt);
        if (!kept) {
            log()->info("Login answer came after a sign-out or a newer sign-in; not kept");
            co_return core::fail("登录失败: " + std::string(kSupersededText));
        }
        // E-mail addresses go to the debug level only.
        log()->debug("Login successful for: {}", email);
        co_return parsed;
    }
    std::string body = error_body(r);
    // Logged before shown takes the body by move; afterwards its content can no longer be relied
    // on.
    log()->error("Login failed: {} - {}", status_with_reason(r.status), log_excerpt(body));
    co_return core::fail("登录失败: " + shown(r, std::move(body)));
}

asio::awaitable<core::Result<LoginResponse>> ApiClient::register_user(
    std::string email, std::string password, std::optional<std::string> name, Adopt adopt) {
    nlohmann::json body_json{{"email", email}, {"password", password}};
    // Without a name the key is left out altogether, not sent as null.
    if (name) body_json["name"] = *name;
    Call call{"POST", "/api/auth/register", false, compact(body_json),
              [&] { log()->debug("Registering with email: {}", email); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<LoginResponse>(r);
        if (!parsed.ok()) co_return parsed;
        // Registering also signs the user in: the answer is a LoginResponse and passes the same
        // gate as in login, so adopt can decline it here too.
        const bool kept = co_await take_sign_in(parsed.value(), adopt);
        if (!kept) {
            log()->info("Registration answer came after a sign-out or a newer sign-in; not kept");
            co_return core::fail("注册失败: " + std::string(kSupersededText));
        }
        log()->debug("Registration successful for: {}", email);
        co_return parsed;
    }
    std::string body = error_body(r);
    log()->error("Registration failed: {} - {}", status_with_reason(r.status), log_excerpt(body));
    co_return core::fail("注册失败: " + shown(r, std::move(body)));
}

// Trades the refresh token, sent in the body, for a new sign-in. The call is not marked
// authenticated, so it works when no access token is held. The outcome carries flags beside the
// result, so the caller need not read the error text to decide what to do with the sign-in.
asio::awaitable<RefreshOutcome> ApiClient::refresh_token(std::string refresh_token, Adopt adopt) {
    Call call{"POST", "/api/auth/refresh", false,
              compact(nlohmann::json{{"refresh_token", refresh_token}}),
              [] { log()->debug("Refreshing token"); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return RefreshOutcome{core::fail(*answer.failure)};
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<LoginResponse>(r);
        if (!parsed.ok()) co_return RefreshOutcome{std::move(parsed)};
        const bool kept = co_await take_sign_in(parsed.value(), adopt);
        if (!kept) {
            log()->info("Token refresh answer came after a sign-out or a newer sign-in; not kept");
            // The flags say that the server did not refuse the refresh token, but that its answer
            // was not kept.
            co_return RefreshOutcome{core::fail("Token 刷新失败: " + std::string(kSupersededText)),
                                     false, true};
        }
        log()->info("Token refresh successful");
        co_return RefreshOutcome{std::move(parsed)};
    }
    // A refusal never takes the AUTH_INVALID form: what it means for the
    // sign-in is decided by the caller, from `refused`.
    std::string body = error_body(r);
    log()->error("Token refresh failed: {}", log_excerpt(body));
    // Only these statuses speak against the refresh token itself. A 429 or 500 leaves refused
    // false, so a busy or broken server is not mistaken for a rejected sign-in.
    const bool refused = r.status == 400 || r.status == 401 || r.status == 403;
    co_return RefreshOutcome{core::fail("Token 刷新失败: " + shown(r, std::move(body))), refused};
}

namespace {

// The failure of an authenticated call answered with a non-success status.
std::string rejection(std::string_view label, long status, std::string body) {
    // Only these two statuses get the marked form. With label "L" and body "b", a 500 gives "L:
    // b", while a 401 gives the same text with kAuthInvalidPrefix in front.
    if (status == 401 || status == 403) return auth_invalid_error(label, std::move(body));
    return std::string(label) + ": " + body;
}

}  // namespace

// Needs a token; without one, exchange fails before sending. Only a 2xx body is parsed as a
// UserInfo; the text of another status goes through error_body, shown and rejection in turn.
asio::awaitable<core::Result<UserInfo>> ApiClient::get_user_info() {
    const Call call{"GET", "/api/users/me", true, std::nullopt, nullptr};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) co_return parse_record<UserInfo>(r);
    co_return core::fail(rejection("获取用户信息失败", r.status, shown(r, error_body(r))));
}

// Takes the same path as get_user_info, so a 403 is reported here too as a sign-in failure and not
// as a matter of quota.
asio::awaitable<core::Result<QuotaInfo>> ApiClient::get_quota() {
    const Call call{"GET", "/api/users/me/quota", true, std::nullopt, nullptr};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) co_return parse_record<QuotaInfo>(r);
    co_return core::fail(rejection("获取配额信息失败", r.status, shown(r, error_body(r))));
}

// Needs no token. A transport failure and a non-success status both come back as false, so the
// caller cannot tell them apart: 204 gives true, 503 gives false.
asio::awaitable<bool> ApiClient::health_check() {
    Call call{"GET", "/api/health", false, std::nullopt, nullptr, true};
    auto answer = co_await exchange(call);
    if (answer.failure) {
        log()->debug("Health check failed: {}", *answer.failure);
        co_return false;
    }
    co_return is_success(answer.response.status);
}

// Sends a body the caller has already serialised and returns the answer's text unparsed, so
// reading it is up to the caller.
asio::awaitable<core::Result<std::string>> ApiClient::sync_vocabulary_exchange(std::string body) {
    Call call{"POST", "/api/vocabulary/sync", true, std::move(body),
              [] { log()->debug("Syncing vocabulary with server"); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        // Checked here because the caller receives only the text and could not tell that it had
        // been cut off.
        if (!r.body_complete) co_return core::fail(parse_failure(r.body_error));
        co_return r.body;
    }
    std::string text = error_body(r);
    log()->error("Vocabulary sync failed: {}", log_excerpt(text));
    co_return core::fail(rejection("同步失败", r.status, shown(r, std::move(text))));
}

// Kept apart from the exchange, which ends before the answer has been parsed and so cannot yet
// tell whether the sync worked.
void ApiClient::log_sync_success() { log()->info("Vocabulary sync successful"); }

asio::awaitable<core::Result<AvailableModelsResponse>> ApiClient::get_available_models() {
    Call call{"GET", "/api/users/me/available-models", true, std::nullopt,
              [] { log()->debug("Getting available models"); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<AvailableModelsResponse>(r);
        // The value may be read only after ok(). A failed parse is returned as it is, with its
        // error text, and leaves no success line.
        if (parsed.ok()) log()->info("Got available models for tier: {}", parsed.value().tier);
        co_return parsed;
    }
    std::string body = error_body(r);
    log()->error("Get available models failed: {}", log_excerpt(body));
    co_return core::fail(rejection("获取可用模型失败", r.status, shown(r, std::move(body))));
}

// Follows the same steps as get_available_models. A success status with an unreadable body is
// still a failure for the caller, worded by parse_record.
asio::awaitable<core::Result<UserPreferenceResponse>> ApiClient::get_preferences() {
    Call call{"GET", "/api/users/me/preferences", true, std::nullopt,
              [] { log()->debug("Getting user preferences"); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<UserPreferenceResponse>(r);
        if (parsed.ok()) log()->debug("Got user preferences");
        co_return parsed;
    }
    std::string body = error_body(r);
    log()->error("Get user preferences failed: {}", log_excerpt(body));
    co_return core::fail(rejection("获取用户偏好失败", r.status, shown(r, std::move(body))));
}

asio::awaitable<core::Result<UserPreferenceResponse>> ApiClient::update_preferences(
    UserPreferenceUpdate update) {
    // The body is built at once, but the log line reads update by reference later, inside
    // exchange; update must therefore not be moved from here.
    Call call{
        "PATCH", "/api/users/me/preferences", true, records::preference_update_body(update),
        [&] { log()->debug("Updating user preferences: {}", records::debug_string(update)); }};
    auto answer = co_await exchange(call);
    if (answer.failure) co_return core::fail(*answer.failure);
    const auto& r = answer.response;
    if (is_success(r.status)) {
        auto parsed = parse_record<UserPreferenceResponse>(r);
        if (parsed.ok()) log()->info("User preferences updated successfully");
        co_return parsed;
    }
    std::string body = error_body(r);
    log()->error("Update user preferences failed: {} - {}", status_with_reason(r.status),
                 log_excerpt(body));
    body = shown(r, std::move(body));
    // The sign-in case goes first, so a 401 or 403 keeps its marked form and the whole shown text,
    // whatever `detail` says.
    if (r.status == 401 || r.status == 403)
        co_return core::fail(auth_invalid_error("更新偏好失败", std::move(body)));
    // The service words its refusal in `detail` when it can; else the whole body.
    auto detail = detail_of(body);
    co_return core::fail("更新偏好失败: " + (detail ? *detail : body));
}

}  // namespace orvane::api_client
