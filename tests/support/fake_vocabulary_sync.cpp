/*
 * Answers vocabulary sync requests with canned responses and records them for the test to inspect.
 * The handler and the object share one mutex-guarded state, so answers set after the handler was
 * made still take effect. A matching request is recorded, then judged by the wrapped handler, and
 * only then given an answer.
 */
#include "fake_vocabulary_sync.hpp"

#include <deque>
#include <mutex>

namespace orvane::testing {

struct FakeVocabularySync::State {
    mutable std::mutex mutex;
    Answer default_answer;
    std::deque<Answer> scripted;
    std::vector<HttpRequest> requests;
};

FakeVocabularySync::Answer FakeVocabularySync::json(const nlohmann::json& body, int status) {
    return Answer{status, body.dump(), {{"Content-Type", "application/json"}}};
}

FakeVocabularySync::Answer FakeVocabularySync::changes(const nlohmann::json& server_changes,
                                                       const nlohmann::json& deleted_ids,
                                                       const std::string& sync_time) {
    return json(nlohmann::json{{"server_changes", server_changes},
                               {"deleted_ids", deleted_ids},
                               {"sync_time", sync_time}});
}

FakeVocabularySync::FakeVocabularySync() : state_(std::make_shared<State>()) {
    state_->default_answer = changes(nlohmann::json::array(), nlohmann::json::array(), "sync-1");
}

void FakeVocabularySync::set_default(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->default_answer = std::move(answer);
}

void FakeVocabularySync::script(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->scripted.push_back(std::move(answer));
}

HttpHandler FakeVocabularySync::handler(HttpHandler next) const {
    // Captures the shared state rather than this, so the handler stays usable after the object is
    // gone.
    return [state = state_, next = std::move(next)](const HttpRequest& request) -> HttpResponse {
        // Cuts the query: "/api/vocabulary/sync?a=1" still matches. Without a '?', find() gives
        // npos and substr() keeps the whole target.
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (request.method != "POST" || path != "/api/vocabulary/sync") {
            return next ? next(request) : HttpResponse{404, {}, "Not Found"};
        }
        {
            // The lock ends before next runs, so that handler may take its time or use this object
            // without a deadlock.
            std::lock_guard lock(state->mutex);
            state->requests.push_back(request);
        }
        // The wrapped handler judges the credentials (and may be scripted to fail).
        if (next) {
            HttpResponse checked = next(request);
            // A refusal returns before the queue is touched: after a 401, the first scripted
            // answer still waits for the next accepted request.
            if (checked.never_answer || checked.status < 200 || checked.status > 299)
                return checked;
        }
        Answer answer;
        {
            std::lock_guard lock(state->mutex);
            if (!state->scripted.empty()) {
                answer = std::move(state->scripted.front());
                state->scripted.pop_front();
            } else {
                answer = state->default_answer;
            }
        }
        return HttpResponse{answer.status, std::move(answer.headers), std::move(answer.body)};
    };
}

std::vector<HttpRequest> FakeVocabularySync::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<nlohmann::json> FakeVocabularySync::request_bodies() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : requests()) {
        out.push_back(nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false));
        // An unparsable body becomes null instead of being dropped, so indexes match those of
        // requests().
        if (out.back().is_discarded()) out.back() = nullptr;
    }
    return out;
}

}  // namespace orvane::testing
