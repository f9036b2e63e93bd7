#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/app.hpp"

namespace orvane::platform {

// Answers one call from a page exactly once. Copies share the one answer: the
// first resolve or reject wins and later ones are dropped, so no path can
// answer twice. May be used from any thread; the window delivers the answer
// on its own thread, in order with the events.
class Reply {
  public:
    // ok: `body` is the compact JSON text of the value. !ok: `body` is the
    // rejection text, which reaches the page as that plain string.
    using Sink = std::function<void(bool ok, std::string body)>;

    Reply() = default;
    explicit Reply(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

    void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
    void reject(std::string message) const { answer(false, std::move(message)); }
    bool answered() const { return !shared_ || shared_->done.load(); }

  private:
    struct Shared {
        explicit Shared(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> done{false};
    };
    void answer(bool ok, std::string body) const {
        if (!shared_ || shared_->done.exchange(true)) return;
        if (shared_->sink) shared_->sink(ok, std::move(body));
    }
    std::shared_ptr<Shared> shared_;
};

// One call of a program command (a name without the "plugin:" prefix) as the
// window hands it over.
struct Invocation {
    std::string command;
    // The call's arguments: normally an object, `{}` when the page passed none.
    nlohmann::json payload = nlohmann::json::object();
    std::string window_label;
    AppHandlePtr app;
    Reply reply;
};

// The program's command entry. true: the name is one of the program's
// commands and `reply` is (or will be) answered. false: unknown name, nothing
// was answered; the window rejects with "Command <name> not found".
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace orvane::platform
