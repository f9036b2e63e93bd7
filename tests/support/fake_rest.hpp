#pragma once

// The account service's REST API as a plain HttpHandler (no Beast here): the
// fake service serves it over HTTP(S), tests may also call handle() directly.
// It keeps accounts, issues and checks bearer tokens, and can be scripted to
// answer a path with a given status and body, to stall, or to never answer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http.hpp"

namespace orvane::testing {

class FakeService;

class FakeRest {
  public:
    struct Account {
        std::string email;
        std::string password;
        std::string id;
        std::optional<std::string> nickname;
        std::string subscription_tier = "free";
    };

    // One scripted answer for "METHOD /path".
    struct Scripted {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool never_answer = false;
        // Close the connection after the request, without an answer.
        bool drop = false;
        // Wait this long before answering (blocks the serving thread).
        std::chrono::milliseconds delay{0};
        // Send the answer this long after the request came; unlike `delay`,
        // the service goes on serving other requests meanwhile.
        std::chrono::milliseconds late{0};
        // With `late`: answer as soon as this is set (`late` is then the
        // latest time).
        std::shared_ptr<const std::atomic<bool>> released;
        // Script only the timing: the answer is the one of an unscripted
        // request, as of the request's arrival.
        bool as_unscripted = false;
        // Answer only the next request (true) or every one until cleared.
        bool once = true;
    };

    FakeRest();

    // A handler sharing this fake's state; safe to call from any thread.
    HttpHandler handler() const;
    HttpResponse handle(const HttpRequest& request) const;
    // Makes `service` answer REST with this fake and accept on its upgrade
    // the access tokens this fake issued; both share this fake's state.
    void serve_on(FakeService& service) const;

    void add_account(Account account);
    // Makes `token` a valid access token of the account (as if issued earlier).
    void grant_access_token(const std::string& email, const std::string& token);
    void grant_refresh_token(const std::string& email, const std::string& token);
    void revoke_all_tokens();

    void script(const std::string& method, const std::string& path, Scripted answer);
    void clear_scripts();

    // Every request seen, in order.
    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requests_to(const std::string& method, const std::string& path) const;
    std::size_t request_count() const;

    // Whether `token` is an access token this fake issued or was granted and
    // has not revoked (what the WebSocket upgrade of a real service accepts).
    bool accepts_access_token(std::string_view token) const;

    // The tokens issued by the last successful login, registration or refresh.
    std::string last_access_token() const;
    std::string last_refresh_token() const;

  private:
    // The answer of an unscripted request.
    HttpResponse serve(const HttpRequest& request) const;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvane::testing
