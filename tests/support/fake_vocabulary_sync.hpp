#pragma once

// The service's vocabulary synchronisation endpoint, POST
// /api/vocabulary/sync, as a handler placed in front of another one (the
// fake REST handler): that one still decides the bearer token, and its
// refusals pass through; a request it accepts is answered here from a queue
// of scripted answers, then from the default answer.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fake_http.hpp"

namespace orvane::testing {

class FakeVocabularySync {
  public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // A 200 answer with a JSON body.
    static Answer json(const nlohmann::json& body, int status = 200);
    // A 200 answer holding the three response members.
    static Answer changes(const nlohmann::json& server_changes, const nlohmann::json& deleted_ids,
                          const std::string& sync_time);

    // The default answer: no changes, no deletions, sync_time "sync-1".
    FakeVocabularySync();

    void set_default(Answer answer);
    // Answers the next accepted request (scripts are used in order, once each).
    void script(Answer answer);

    // Handles POST /api/vocabulary/sync; everything else goes to `next`.
    HttpHandler handler(HttpHandler next) const;

    // The sync requests that reached this endpoint (refused ones included).
    std::vector<HttpRequest> requests() const;
    // Their bodies, parsed (null when a body is not JSON).
    std::vector<nlohmann::json> request_bodies() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvane::testing
