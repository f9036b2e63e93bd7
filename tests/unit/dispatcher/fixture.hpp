/*
 * Lets a test hand a command to the dispatcher as a window would and inspect the reply. SetUp
 * builds an AppState on stores in a temporary folder and registers it and the runtime with the
 * headless application. call then builds the invocation and returns an Outcome, while answer also
 * waits for the reply and expects the command to be taken. The reply callback and the Outcome
 * share one block under a mutex, because a reply may arrive on a runtime thread.
 */
#pragma once

// A program as the windows see it: a headless application handle with the
// managed AppState (real stores in a temporary data folder) and a real
// runtime, and calls that record how and where they were answered.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "api_client/api_client.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/invoke.hpp"
#include "bootstrap/stores.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace dispatcher_test {

using orvane::platform::headless::HeadlessApp;

// How one call was answered.
struct Answer {
    bool ok = false;
    std::string body;
    // The thread the reply callback ran on. Equality leaves it out, so a real answer can equal one
    // built by resolved or rejected, which have no thread.
    std::thread::id thread;
    bool operator==(const Answer& other) const { return ok == other.ok && body == other.body; }
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << (a.ok ? "resolve " : "reject ") << a.body;
}

inline Answer resolved(std::string body) { return {true, std::move(body), {}}; }
inline Answer rejected(std::string body) { return {false, std::move(body), {}}; }

// One call's outcome: whether the dispatcher took it, and its answers.
class Outcome {
  public:
    bool handled = false;
    // Answered before invoke_handler returned.
    bool answered_at_return = false;

    // Returns at once if the answer is already there, since the predicate is tested before
    // waiting; it also covers spurious wakeups. A timeout gives an empty optional, and a zero
    // timeout is just a look.
    std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, timeout, [&] { return shared_->answer.has_value(); });
        return shared_->answer;
    }
    // Counts every reply, including those after the first, so a test can tell that a command
    // answered exactly once.
    std::size_t answer_count() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->count;
    }

    // Owned jointly by the Outcome and the reply callback, so a reply that comes after the Outcome
    // is gone still writes to live memory. Copies of an Outcome see the same answer.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::optional<Answer> answer;
        std::size_t count = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name matches the one set_input_device passes in the command table. Its one block is
        // 160 zero samples with repeat set, so the device delivers silence.
        orvane::platform::headless::SyntheticDeviceSpec mic;
        mic.name = "Mic";
        mic.config = orvane::platform::InputConfig{1, 16000, std::nullopt,
                                                   orvane::platform::SampleFormat::I16};
        mic.blocks = {std::vector<std::int16_t>(160, 0)};
        mic.repeat = true;
        host->add_device(mic, true);
        state = build_state(api_base);
        app->manage(state);
        app->manage(runtime);
    }
    // Runs before the members are destroyed, so the runtime is stopped while the state,
    // application and folder still exist.
    void TearDown() override { runtime->stop(); }

    // Each call makes a new state over the same folder and host, differing in the API address. The
    // caller has to register it with an application before commands can use it.
    std::shared_ptr<orvane::application::state::AppState> build_state(const std::string& base) {
        orvane::testing::AppStateOptions options;
        options.stores = orvane::testing::folder_stores(dir.path());
        options.stores.api_client = std::make_shared<orvane::api_client::ApiClient>(base);
        options.host = host;
        return orvane::testing::make_app_state(std::move(options));
    }

    // One call as a window hands it over, on this thread.
    Outcome call(const std::string& command, nlohmann::json payload = nlohmann::json::object(),
                 const std::shared_ptr<HeadlessApp>& through = nullptr) {
        Outcome outcome;
        // The callback captures the shared block and not the local outcome, which leaves this
        // function by return.
        auto shared = outcome.shared_;
        orvane::platform::Invocation invocation;
        invocation.command = command;
        invocation.payload = std::move(payload);
        invocation.window_label = "settings";
        invocation.app = through ? through : app;
        invocation.reply = orvane::platform::Reply([shared](bool ok, std::string body) {
            std::lock_guard lock(shared->mutex);
            ++shared->count;
            // The first answer is kept; later ones only raise the count.
            if (!shared->answer)
                shared->answer = Answer{ok, std::move(body), std::this_thread::get_id()};
            shared->changed.notify_all();
        });
        outcome.handled = orvane::bootstrap::invoke::invoke_handler(invocation);
        // A quick task may already have answered by this line, so a test that expects false must
        // hold the task back.
        outcome.answered_at_return = outcome.answer_count() > 0;
        return outcome;
    }

    // The answer of a call that must be taken, however it is answered.
    Answer answer(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
        Outcome outcome = call(command, std::move(payload));
        EXPECT_TRUE(outcome.handled) << command;
        const auto got = outcome.wait();
        EXPECT_TRUE(got.has_value()) << command << " was not answered";
        // A missing answer becomes a rejection with a marker text, so the test reports the failure
        // and goes on instead of throwing.
        return got.value_or(Answer{false, "<no answer>", {}});
    }

    // Declared first and therefore destroyed last, after the state whose stores keep their files
    // in it.
    orvane::testing::TempDir dir;
    // Nothing listens here: REST calls fail at once.
    std::string api_base = "http://127.0.0.1:9";
    std::shared_ptr<orvane::platform::headless::SyntheticHost> host =
        std::make_shared<orvane::platform::headless::SyntheticHost>();
    std::shared_ptr<HeadlessApp> app = std::make_shared<HeadlessApp>();
    std::shared_ptr<orvane::core::runtime::Runtime> runtime =
        std::make_shared<orvane::core::runtime::Runtime>(2);
    std::shared_ptr<orvane::application::state::AppState> state;
};

}  // namespace dispatcher_test
