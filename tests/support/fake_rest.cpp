/*
 * Answers account requests from memory: handle() records a request, then plays a queued scripted
 * answer or lets serve() route it by method and path against the stored accounts and tokens.
 * Copies of a FakeRest share one State through a shared pointer, so the handler and token
 * validator installed in a service work on the data the test sees. One mutex guards that State;
 * serve() locks it itself, so handle() has to let go of it first. Logins, registrations and
 * refreshes issue the tokens that later requests present as bearer tokens.
 */
#include "fake_rest.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_service.hpp"

namespace orvane::testing {

struct FakeRest::State {
    mutable std::mutex mutex;
    std::vector<Account> accounts;
    std::map<std::string, std::string> access_tokens;      // token -> email
    std::map<std::string, std::string> refresh_tokens;     // token -> email
    std::map<std::string, nlohmann::json> preferences;     // email -> object
    std::map<std::string, std::vector<Scripted>> scripts;  // "METHOD path" -> queue
    std::vector<HttpRequest> seen;
    // Numbers the issued tokens; revoke_all_tokens() leaves it alone, so the numbering does not
    // start again and repeat a revoked token.
    std::size_t issued = 0;
    std::string last_access;
    std::string last_refresh;

    // The caller must hold the mutex. The pointer goes into the accounts vector and is good until
    // an account is added.
    const Account* find(const std::string& email) const {
        for (const auto& a : accounts) {
            if (a.email == email) return &a;
        }
        return nullptr;
    }
};

namespace {

HttpResponse json_response(int status, const nlohmann::json& body) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.dump();
    return r;
}

HttpResponse detail(int status, const std::string& text) {
    return json_response(status, nlohmann::json{{"detail", text}});
}

nlohmann::json user_json(const FakeRest::Account& a) {
    return nlohmann::json{
        {"id", a.id},
        {"email", a.email},
        {"nickname", a.nickname ? nlohmann::json(*a.nickname) : nlohmann::json(nullptr)},
        {"subscription_tier", a.subscription_tier}};
}

// Cuts the query, so "/api/users/me?x=1" is routed and matched as "/api/users/me".
std::string path_of(const std::string& target) {
    auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

}  // namespace

FakeRest::FakeRest() : state_(std::make_shared<State>()) {}

HttpHandler FakeRest::handler() const {
    FakeRest self = *this;  // shares the state
    // The lambda holds its own copy, so the handler goes on working after the FakeRest it came
    // from is gone.
    return [self](const HttpRequest& request) { return self.handle(request); };
}

void FakeRest::add_account(Account account) {
    std::lock_guard lock(state_->mutex);
    state_->accounts.push_back(std::move(account));
}

void FakeRest::grant_access_token(const std::string& email, const std::string& token) {
    std::lock_guard lock(state_->mutex);
    state_->access_tokens[token] = email;
}

void FakeRest::grant_refresh_token(const std::string& email, const std::string& token) {
    std::lock_guard lock(state_->mutex);
    state_->refresh_tokens[token] = email;
}

void FakeRest::revoke_all_tokens() {
    std::lock_guard lock(state_->mutex);
    state_->access_tokens.clear();
    state_->refresh_tokens.clear();
}

// Answers for one method and path queue up and are used in order. The path is stored as given but
// looked up without a query, so one containing "?" would not match.
void FakeRest::script(const std::string& method, const std::string& path, Scripted answer) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[method + " " + path].push_back(std::move(answer));
}

void FakeRest::clear_scripts() {
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

std::vector<HttpRequest> FakeRest::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

std::vector<HttpRequest> FakeRest::requests_to(const std::string& method,
                                               const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<HttpRequest> out;
    for (const auto& r : state_->seen) {
        if (r.method == method && path_of(r.target) == path) out.push_back(r);
    }
    return out;
}

std::size_t FakeRest::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen.size();
}

// Empty until the first token is issued; tokens from grant_access_token() do not show up here.
std::string FakeRest::last_access_token() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_access;
}

void FakeRest::serve_on(FakeService& service) const {
    service.set_http_handler(handler());
    service.set_token_validator(
        [rest = *this](std::string_view token) { return rest.accepts_access_token(token); });
}

bool FakeRest::accepts_access_token(std::string_view token) const {
    std::lock_guard lock(state_->mutex);
    return state_->access_tokens.find(std::string(token)) != state_->access_tokens.end();
}

std::string FakeRest::last_refresh_token() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_refresh;
}

HttpResponse FakeRest::handle(const HttpRequest& request) const {
    State& s = *state_;
    const std::string path = path_of(request.target);
    std::optional<Scripted> scripted;
    {
        std::lock_guard lock(s.mutex);
        // Recorded before an answer is chosen, so requests that are dropped or left unanswered
        // appear in requests() too.
        s.seen.push_back(request);
        auto it = s.scripts.find(request.method + " " + path);
        if (it != s.scripts.end() && !it->second.empty()) {
            // A copy, because the queue entry may be erased on the next line and the answer is
            // used after the lock is gone.
            scripted = it->second.front();
            // An entry with once set is used up: two such entries, 500 then 503, answer two
            // requests and the third is served normally. One without it stays at the front and
            // hides those queued behind it until clear_scripts().
            if (scripted->once) it->second.erase(it->second.begin());
        }
    }
    // Here the script gives just late and released; its status, headers, body, delay, never_answer
    // and drop are not looked at.
    if (scripted && scripted->as_unscripted) {
        // A refresh rotates its token now, whenever the answer is sent.
        HttpResponse r = serve(request);
        r.delay = scripted->late;
        r.released = scripted->released;
        return r;
    }
    if (scripted) {
        if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
        HttpResponse r;
        r.status = scripted->status;
        r.headers = scripted->headers;
        r.body = scripted->body;
        r.never_answer = scripted->never_answer;
        r.drop = scripted->drop;
        // Two different waits: the script's delay was spent above in this thread, while late
        // becomes the response's delay, which the service waits out itself.
        r.delay = scripted->late;
        r.released = scripted->released;
        return r;
    }
    return serve(request);
}

HttpResponse FakeRest::serve(const HttpRequest& request) const {
    State& s = *state_;
    const std::string path = path_of(request.target);
    // Held to the end of the request, which keeps the account pointers used below valid; issue and
    // bearer_account rely on it and take no lock themselves.
    std::lock_guard lock(s.mutex);
    // Both tokens of a pair carry the same number, so the first sign-in gives "at-1" and "rt-1".
    // Access tokens issued before stay valid.
    auto issue = [&](const std::string& email) {
        ++s.issued;
        std::string access = "at-" + std::to_string(s.issued);
        std::string refresh = "rt-" + std::to_string(s.issued);
        s.access_tokens[access] = email;
        s.refresh_tokens[refresh] = email;
        s.last_access = access;
        s.last_refresh = refresh;
        return json_response(200, nlohmann::json{{"access_token", access},
                                                 {"refresh_token", refresh},
                                                 {"user", user_json(*s.find(email))}});
    };
    // The signed-in account of a bearer request, or nullptr.
    auto bearer_account = [&]() -> const Account* {
        auto auth = request.header("Authorization");
        // rfind at position 0 is a prefix test, and 7 is the length of "Bearer ": "Bearer at-1"
        // leaves "at-1". The scheme is compared case-sensitively.
        if (!auth || auth->rfind("Bearer ", 0) != 0) return nullptr;
        auto it = s.access_tokens.find(auth->substr(7));
        return it == s.access_tokens.end() ? nullptr : s.find(it->second);
    };
    // With exceptions off, an empty or broken body gives a discarded value, for which is_object()
    // is false, so a GET without a body gets past this line.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);

    if (request.method == "GET" && path == "/api/health") {
        return json_response(200, nlohmann::json{{"status", "ok"}});
    }
    if (request.method == "POST" && path == "/api/auth/login") {
        // Indexing the mutable object adds a null for a missing key, so a missing field and one of
        // the wrong type both end in 422.
        if (!body.is_object() || !body["email"].is_string() || !body["password"].is_string()) {
            return detail(422, "invalid body");
        }
        const Account* a = s.find(body["email"]);
        if (!a || a->password != body["password"]) return detail(401, "Invalid email or password");
        return issue(a->email);
    }
    if (request.method == "POST" && path == "/api/auth/register") {
        if (!body.is_object() || !body["email"].is_string() || !body["password"].is_string()) {
            return detail(422, "invalid body");
        }
        if (s.find(body["email"])) return detail(400, "Email already registered");
        Account a;
        a.email = body["email"];
        a.password = body["password"];
        a.id = "user-" + std::to_string(s.accounts.size() + 1);
        if (body.contains("name") && body["name"].is_string())
            a.nickname = body["name"].get<std::string>();
        s.accounts.push_back(a);
        return issue(a.email);
    }
    if (request.method == "POST" && path == "/api/auth/refresh") {
        if (!body.is_object() || !body["refresh_token"].is_string())
            return detail(422, "invalid body");
        auto it = s.refresh_tokens.find(body["refresh_token"]);
        if (it == s.refresh_tokens.end()) return detail(401, "Invalid refresh token");
        // Copied first, since erasing the entry destroys the string it points to.
        std::string email = it->second;
        s.refresh_tokens.erase(it);  // refresh tokens rotate
        return issue(email);
    }

    const bool user_path = path.rfind("/api/users/", 0) == 0 || path == "/api/vocabulary/sync";
    // Decided before the token is looked at: other paths get 404 even without sign-in, while user
    // paths without a valid token get 401.
    if (!user_path) return detail(404, "Not Found");
    const Account* a = bearer_account();
    if (!a) return detail(401, "Not authenticated");

    if (request.method == "GET" && path == "/api/users/me")
        return json_response(200, user_json(*a));
    if (request.method == "GET" && path == "/api/users/me/quota") {
        // Fixed figures apart from the tier, and consistent with each other: 100 - 3 = 97 and 3000
        // - 40 = 2960 remain.
        return json_response(200, nlohmann::json{{"tier", a->subscription_tier},
                                                 {"daily_used", 3},
                                                 {"daily_limit", 100},
                                                 {"monthly_used", 40},
                                                 {"monthly_limit", 3000},
                                                 {"daily_remaining", 97},
                                                 {"monthly_remaining", 2960},
                                                 {"is_unlimited", false},
                                                 {"reset_daily_at", "2026-12-16T00:00:00Z"},
                                                 {"reset_monthly_at", "2027-01-01T00:00:00Z"}});
    }
    if (request.method == "GET" && path == "/api/users/me/available-models") {
        return json_response(
            200, nlohmann::json{
                     {"tier", a->subscription_tier},
                     {"ai_providers", {"openai", "local"}},
                     {"ai_models", {{"openai", {"gpt-small", "gpt-large"}}, {"local", {"tiny"}}}},
                     {"default_ai_provider", "openai"},
                     {"default_ai_model", "gpt-small"},
                     {"asr_providers", {"whisper"}},
                     {"default_asr_provider", "whisper"},
                     {"features", {"ai_rewrite"}}});
    }
    if (path == "/api/users/me/preferences" &&
        (request.method == "GET" || request.method == "PATCH")) {
        nlohmann::json& prefs = s.preferences[a->email];
        if (!prefs.is_object()) {
            prefs = nlohmann::json{{"preferred_ai_provider", nullptr},
                                   {"preferred_ai_model", nullptr},
                                   {"preferred_asr_provider", nullptr}};
        }
        if (request.method == "PATCH") {
            if (!body.is_object()) return detail(422, "invalid body");
            // Keys outside these three are ignored, keys left out keep their value, and an
            // explicit null clears a preference.
            for (const char* key :
                 {"preferred_ai_provider", "preferred_ai_model", "preferred_asr_provider"}) {
                if (body.contains(key)) prefs[key] = body[key];
            }
        }
        return json_response(200, prefs);
    }
    if (request.method == "POST" && path == "/api/vocabulary/sync") {
        if (!body.is_object()) return detail(422, "invalid body");
        return json_response(200, nlohmann::json{{"server_changes", nlohmann::json::array()},
                                                 {"deleted_ids", nlohmann::json::array()},
                                                 {"sync_time", "2026-12-15T12:00:00Z"}});
    }
    // Reached with a valid token when the path or its method has no route above.
    return detail(404, "Not Found");
}

}  // namespace orvane::testing
