#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::testing {

// One plain HTTP request as the fake service saw it (no Beast types here, so
// handlers build quickly).
struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query, e.g. "/api/user/profile"
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // First header with this name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Accept the request and never answer (for time-out tests).
    bool never_answer = false;
    // Close the connection without answering (a proxy restart, a lost link).
    bool drop = false;
    // Send the body chunked, without a Content-Length.
    bool chunked = false;
    // Send the answer this long after the request, while other connections
    // are served (a slow network or a slow service).
    std::chrono::milliseconds delay{0};
    // With `delay`: the answer goes as soon as this is set, `delay` after the
    // request at the latest (a test that releases it when it is ready, not
    // at a time guessed for the machine).
    std::shared_ptr<const std::atomic<bool>> released;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace orvane::testing
