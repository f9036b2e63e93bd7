// Building the application record: what is fresh, what is shared, and in what
// order the parts are made.
#include "application/state/app_state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>

#include "application/services/dictation_shared.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using orvane::application::services::RecordingState;
using orvane::application::state::AppState;
using orvane::application::state::LoadedStores;
using orvane::network::ConnectionState;
namespace asio = boost::asio;

// The real parts are built by their own modules; the record only shares them,
// so a distinct non-null reference (never dereferenced) stands in for each.
template <class T>
std::shared_ptr<T> stand_in() {
    // A separate allocation for each call gives each result its own address, which the equality
    // checks below depend on.
    auto owner = std::make_shared<int>(0);
    // This constructor shares ownership of the int while pointing at it as a T. The last release
    // therefore destroys the int and never runs a T destructor.
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Passes through build with stores and both factories, then checks the shared parts, the flags,
// the locked state and the free locks in turn.
TEST(AppState, FreshFieldsWhateverTheStoresHold) {
    // The factories capture this by reference and run inside build, so the list is complete when
    // build returns.
    std::vector<std::string> order;
    auto settings = stand_in<orvane::settings::SettingsStorage>();
    auto history = stand_in<orvane::history::HistoryStorage>();
    LoadedStores stores;
    stores.settings = settings;
    stores.history = history;

    const auto state = AppState::build(
        stores,
        [&] {
            // Building the recorder first is what lets a failed recorder stop the build before any
            // text input exists, as a later test checks.
            EXPECT_TRUE(order.empty()) << "the recorder is built first";
            order.push_back("recorder");
            return stand_in<orvane::audio::AudioRecorder>();
        },
        [&] {
            order.push_back("text_input");
            return stand_in<orvane::text_input::TextInput>();
        });
    EXPECT_EQ(order, (std::vector<std::string>{"recorder", "text_input"}));

    // The stores are shared, not copied.
    EXPECT_EQ(state->settings, settings);
    EXPECT_EQ(state->history, history);
    EXPECT_EQ(state->api_client, nullptr);
    // There are two levels here: the slot is present in the record either way, and only the
    // pointer inside it depends on a factory.
    EXPECT_NE(state->recorder->recorder, nullptr);
    EXPECT_NE(state->text_input->input, nullptr);

    for (const auto& flag : {state->heartbeat_running, state->power_mode_watcher_running,
                             state->shortcut_capture_enabled, state->shortcut_pressed}) {
        ASSERT_NE(flag, nullptr);
        EXPECT_FALSE(flag->load());
    }

    // The state below is reached by awaiting its locks, which needs a coroutine and an executor to
    // run it; the test body is neither.
    orvane::core::runtime::Runtime runtime(2);
    // The future's get() blocks until the coroutine ends and rethrows what it threw, so the checks
    // inside have run before the test returns.
    asio::co_spawn(
        runtime.executor(),
        [state]() -> asio::awaitable<void> {
            {
                // The inner braces release each guard before the next lock is taken, so no two are
                // held together.
                auto slot = co_await state->ws_client->lock();
                EXPECT_EQ(*slot, nullptr) << "not connected";
            }
            {
                auto session = co_await state->recording_state->lock();
                EXPECT_EQ(session->state, RecordingState::idle());
                EXPECT_FALSE(session->started_at);
                EXPECT_FALSE(session->duration_seconds);
                EXPECT_FALSE(session->stop_after_start);
                // The session's delays are the road's: shortening
                // DictationShared::timing shortens its error reset too.
                EXPECT_EQ(session->timing.get(), &state->dictation->timing);
            }
            {
                auto connection = co_await state->connection_state->lock();
                EXPECT_EQ(*connection, ConnectionState::disconnected());
            }
            // The three locks are free.
            for (const auto& lock :
                 {state->token_refresh_lock, state->connect_lock, state->shortcut_lock}) {
                // try_lock answers at once, so a lock left held shows up as an empty result and
                // not as a hang. The guard it returns is a temporary and is released again at the
                // end of the statement.
                EXPECT_TRUE(lock->try_lock().has_value());
            }
        },
        asio::use_future)
        .get();
}

TEST(AppState, RecordsHoldNoOneElsesLocks) {
    // Two records share stores but never their live state.
    LoadedStores stores;
    stores.settings = stand_in<orvane::settings::SettingsStorage>();
    // A null factory is allowed and means "build none", unlike a factory that runs and returns
    // null, which fails the build.
    const auto a = AppState::build(stores, nullptr, nullptr);
    const auto b = AppState::build(stores, nullptr, nullptr);
    EXPECT_EQ(a->settings, b->settings);
    EXPECT_NE(a->recording_state, b->recording_state);
    EXPECT_NE(a->shortcut_lock, b->shortcut_lock);
    EXPECT_NE(a->shortcut_pressed, b->shortcut_pressed);
    // Without factories the slots are simply empty.
    EXPECT_EQ(a->recorder->recorder, nullptr);
    EXPECT_EQ(a->text_input->input, nullptr);
}

// Returning null from the recorder factory must throw out of build with a message that hints at
// the cause.
TEST(AppState, ARecorderFactoryThatBuildsNothingFailsTheBuild) {
    bool text_input_built = false;
    try {
        AppState::build(
            {}, [] { return std::shared_ptr<orvane::audio::AudioRecorder>(); },
            [&] {
                text_input_built = true;
                return stand_in<orvane::text_input::TextInput>();
            });
        // Reached only if build returns normally. FAIL ends the test without throwing, so the
        // catch below does not see it.
        FAIL() << "a record without a recorder was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the recorder factory built no recorder (no audio capture host?)");
    }
    // The exception has to come before the second factory is called, so nothing was made that
    // would need undoing.
    EXPECT_FALSE(text_input_built);
}

TEST(AppState, ATaskKeepsItsFieldsAfterTheRecordIsGone) {
    auto state = AppState::build({}, nullptr, nullptr);
    // These copy the shared pointers, as a long-running task would, and do not refer back into the
    // record.
    auto session = state->recording_state;
    auto flag = state->shortcut_pressed;
    state.reset();
    flag->store(true);
    EXPECT_TRUE(flag->load());
    // One owner is left, the local copy, so the record gave up its share and nothing else made by
    // build keeps the session alive.
    EXPECT_EQ(session.use_count(), 1);
}

}  // namespace
