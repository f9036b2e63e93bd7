#pragma once

// The one client of the account service's REST API under /api/. Every
// operation reads the base URL once, sends one request and maps the answer to
// its record or to a message for the user. The blocking HTTP exchange runs on
// the client's own worker threads; the coroutine waits for it.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/result.hpp"
#include "records/account_records.hpp"

namespace orvane::api_client {

// "AUTH_INVALID:" — callers recognise rejected credentials by this prefix.
inline constexpr std::string_view kAuthInvalidPrefix = "AUTH_INVALID:";

// "AUTH_INVALID:" + label + ": " + body.
std::string auth_invalid_error(std::string_view label, std::string body);

// The outcome of a token refresh. On failure `refused` tells the service's
// verdict on the refresh token itself (an answer of 400, 401 or 403) from a
// refresh that merely did not get through: no answer, a time-out, a dropped
// connection, a success answer that cannot be read, or any other status.
// `superseded`: the answer came, but the sign-in that asked for it was no
// longer current (see `Adopt`), so nothing was kept.
struct RefreshOutcome {
    core::Result<records::LoginResponse> response;
    bool refused = false;
    bool superseded = false;
};

// The text after the label of a login, registration or refresh whose answer
// came after a log out or a newer sign-in.
inline constexpr std::string_view kSupersededText = "superseded by a later sign-in or sign-out";

// Keeps the answer of a login, registration or refresh where it belongs (the
// token store) if the sign-in that asked for it is still current, and says
// whether it did. It runs with the token cell locked for writing, so that the
// cell takes the new access token exactly when the store took the answer: a
// log out in between finds both or neither.
using Adopt = std::function<bool(const records::LoginResponse&)>;

struct ApiClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
    std::chrono::milliseconds health_timeout{5'000};
    std::size_t max_body_bytes = 16u * 1024 * 1024;
    // Extra CA bundle to trust (tests); empty = the system's roots.
    std::string ca_file;
    // Threads that run the blocking exchanges.
    std::size_t worker_threads = 4;
};

class ApiClient {
  public:
    explicit ApiClient(std::string base_url, ApiClientOptions options = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    boost::asio::awaitable<std::optional<std::string>> get_access_token() const;
    boost::asio::awaitable<void> set_access_token(std::optional<std::string> token);
    boost::asio::awaitable<void> clear_access_token();
    // When the cell holds no token, fills it with `stored()` (the token store's
    // current token, or none), asked while the cell is locked for writing. A
    // sign-out clears the store before the cell, so a fill can only ever put
    // in a token that sign-out has yet to clear from the cell, never one it
    // already has.
    boost::asio::awaitable<void> fill_access_token(
        std::function<std::optional<std::string>()> stored);
    // Requests started afterwards go to the new URL.
    boost::asio::awaitable<void> set_base_url(std::string url);
    boost::asio::awaitable<std::string> get_base_url() const;

    // Login, registration and refresh put the answer's access token into the
    // client themselves, once `adopt` (when given) has kept the answer; an
    // answer it refuses fails with the label and `kSupersededText` and leaves
    // the client as it was. A failure changes nothing here (whether a failed
    // refresh ends the sign-in is the caller's call).
    boost::asio::awaitable<core::Result<records::LoginResponse>> login(std::string email,
                                                                       std::string password,
                                                                       Adopt adopt = {});
    // (`register` is a reserved word.)
    boost::asio::awaitable<core::Result<records::LoginResponse>> register_user(
        std::string email, std::string password, std::optional<std::string> name, Adopt adopt = {});
    boost::asio::awaitable<RefreshOutcome> refresh_token(std::string refresh_token,
                                                         Adopt adopt = {});
    boost::asio::awaitable<core::Result<records::UserInfo>> get_user_info();
    boost::asio::awaitable<core::Result<records::QuotaInfo>> get_quota();
    // True for a 2xx answer within the health time-out; never fails.
    boost::asio::awaitable<bool> health_check();
    boost::asio::awaitable<core::Result<records::AvailableModelsResponse>> get_available_models();
    boost::asio::awaitable<core::Result<records::UserPreferenceResponse>> get_preferences();
    boost::asio::awaitable<core::Result<records::UserPreferenceResponse>> update_preferences(
        records::UserPreferenceUpdate update);

    // POST /api/vocabulary/sync. The records belong to the vocabulary; any
    // type with a json Codec serves.
    template <class Response, class Request>
    boost::asio::awaitable<core::Result<Response>> sync_vocabulary(const Request& request) {
        std::string request_body = core::json::write_compact(request);
        auto body = co_await sync_vocabulary_exchange(std::move(request_body));
        if (!body.ok()) co_return core::fail(body.error());
        auto parsed = core::json::read_text<Response>(body.value());
        if (!parsed.ok()) co_return core::fail(parse_failure(parsed.error()));
        log_sync_success();
        co_return std::move(parsed).value();
    }

    struct Call;
    struct Answer;

  private:
    boost::asio::awaitable<Answer> exchange(const Call& call);
    // Under the cell's write lock: `adopt` (if any), then the access token.
    boost::asio::awaitable<bool> take_sign_in(const records::LoginResponse& response,
                                              const Adopt& adopt);
    boost::asio::awaitable<core::Result<std::string>> sync_vocabulary_exchange(std::string body);
    static std::string parse_failure(std::string_view description);
    static void log_sync_success();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::api_client
