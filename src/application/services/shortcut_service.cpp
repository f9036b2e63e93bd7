#include "application/services/shortcut_service.hpp"

#include <boost/asio/this_coro.hpp>

#include "application/services/connection_service.hpp"
#include "application/services/connection_slot.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service_start.hpp"
#include "application/services/recording_service_stop.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"
#include "network/websocket_client.hpp"
#include "platform/tray.hpp"
#include "text_input/text_input.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services::shortcut_service {

namespace asio = boost::asio;
using Kind = RecordingState::Kind;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::shortcut_service");
    return logger;
}

constexpr const char* kIgnoredBusy =
    "[Shortcut] Ignored shortcut event while recording state is busy or showing an error";

bool capturing(const state::AppState& state) {
    if (!state.shortcut_capture_enabled->load()) return false;
    log()->debug("[Shortcut] Ignored shortcut event while settings is capturing a shortcut");
    return true;
}

// The program connects with its defaults; a test may manage its own tuning.
connection_service::ConnectTuning connect_tuning(const platform::AppHandle& app) {
    const auto managed = app.state<connection_service::ConnectTuning>();
    return managed ? *managed : connection_service::ConnectTuning{};
}

// Whether something on the desktop shows the tray's menu at this moment (a
// host may come and go while the program runs).
bool tray_host_present(platform::AppHandle& app) {
    const auto tray = app.state<platform::Tray>();
    return tray && tray->available();
}

// The settings window on its sign-in page.
void open_sign_in_page(platform::AppHandle& app) {
    if (!app.has_window(platform::settings_window_label)) return;
    log()->info("No tray host to sign in from: opening the sign-in page");
    app.show_window(platform::settings_window_label);
    app.focus_window(platform::settings_window_label);
    (void)app.emit("navigate", "login");
}

// Whether the slot holds a connection to record over. A client whose link
// has died (its reader ended) stays in the slot until the heartbeat, woken
// by that end, gives it up; a start in between that took it for a
// connection would fail to send its request. Such a client is taken out here, so the start connects
// anew; its message handler reports the loss once the client is gone.
asio::awaitable<bool> holds_live_client(state::AppState& state) {
    const connection_slot::Emptying dead_only{
        .only_if = [](network::WebSocketClient& held) { return !held.is_connected(); },
        .given_up = connection_slot::GivenUp::Mark,
        .connections = &state.dictation->connections,
        .answer_wait = state.dictation->timing.answer_wait};
    const auto dead = co_await connection_slot::empty_slot(*state.ws_client, dead_only);
    if (!dead.emptied) co_return dead.kept;
    log()->debug("Connection lost before this dictation, reconnecting");
    // The dead client is released on return.
    co_return false;
}

// The start sequence after the session became Starting and the turn was given up.
asio::awaitable<void> run_start(platform::AppHandlePtr app, std::shared_ptr<state::AppState> state,
                                DictationPtr dictation, DictationTiming delays) {
    const bool connected = co_await holds_live_client(*state);
    if (!connected) {
        log()->info("Not connected, attempting to connect...");
        if (!state->token_storage || !state->token_storage->has_token()) {
            log()->warn("No valid token, cannot connect");
            // Signing in is in the tray's menu; with no tray host on the
            // desktop right now there is none to point to, so the press opens
            // the sign-in page as that menu's item does, in place of the panel.
            const bool tray = tray_host_present(*app);
            co_await fail_session(app, *state, "请先登录", tray, dictation);
            if (!tray) open_sign_in_page(*app);
            co_return;
        }
        auto tuning = connect_tuning(*app);
        auto result = co_await connection_service::connect(app, state, std::move(tuning));
        if (!result.ok()) {
            log()->error("Failed to connect: {}", result.error());
            co_await fail_session(app, *state, result.error(), true, dictation);
            co_return;
        }
        log()->info("Connected successfully, proceeding to record");
    }
    {
        std::lock_guard lock(state->text_input->mutex);
        if (state->text_input->input) state->text_input->input->remember_target();
    }
    app->show_main_window();
    if (app->has_window(platform::main_window_label)) {
        co_await core::runtime::sleep_for(delays.start_window);
        bool cancelled = false;
        bool ours = false;
        {
            auto locked = co_await state->recording_state->lock();
            ours = locked->dictation == dictation;
            if (!ours || (locked->state.kind != Kind::Starting && !locked->stop_after_start)) {
                log()->info("[Shortcut] Startup canceled before recording began");
                cancelled = true;
                // A newer dictation is not this start's to reset.
                if (ours) {
                    locked->reset();
                    events::emit_recording_state_changed(*app, locked->state);
                }
            }
        }
        if (cancelled) {
            // Nor is its panel this start's to hide.
            if (ours) app->hide_main_window();
            co_return;
        }
    }
    const auto outcome = co_await recording_service::start_session(state, app);
    if (!outcome.started) co_return;
    if (outcome.stop_after_start) {
        log()->info("[Shortcut] Release happened during startup, stopping immediately after start");
        co_await recording_service::stop_session(state, app);
        co_return;
    }
    if (outcome.device_fallback_used) events::emit_device_fallback(*app, outcome.device_name);
}

asio::awaitable<void> drain_edges(platform::AppHandlePtr app,
                                  std::shared_ptr<state::AppState> state) {
    const auto executor = co_await asio::this_coro::executor;
    auto& queue = state->dictation->edges;
    for (;;) {
        bool is_pressed = false;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.edges.empty()) {
                queue.draining = false;
                co_return;
            }
            is_pressed = queue.edges.front();
            queue.edges.pop_front();
        }
        if (capturing(*state)) continue;
        auto turn = co_await state->shortcut_lock->lock();
        core::runtime::spawn(
            executor,
            [app, state, is_pressed, turn = std::move(turn)]() mutable -> asio::awaitable<void> {
                co_await handle_shortcut_edge(app, state, is_pressed, std::move(turn));
            });
    }
}

}  // namespace

asio::awaitable<void> handle_shortcut_edge(platform::AppHandlePtr app,
                                           std::shared_ptr<state::AppState> state, bool is_pressed,
                                           core::runtime::AsyncMutex::Guard turn) {
    log()->info("[Shortcut] handle_shortcut_event called: is_pressed={}", is_pressed);
    enum class Action { Nothing, Start, Refuse, Stop };
    Action action = Action::Nothing;
    DictationPtr dictation;
    const DictationTiming delays = state->dictation->timing;
    {
        auto locked = co_await state->recording_state->lock();
        const auto kind = locked->state.kind;
        if (is_pressed) {
            if (locked->state.is_startable()) {
                locked->begin_starting();
                events::emit_recording_state_changed(*app, locked->state);
                dictation = locked->dictation;
                action = Action::Start;
            } else if (locked->state.is_busy()) {
                log()->debug(kIgnoredBusy);
                action = Action::Refuse;
            }
        } else if (kind == Kind::Starting) {
            log()->info(
                "[Shortcut] Release received during Initializing, queuing stop after startup");
            locked->stop_after_start = true;
        } else if (kind == Kind::Recording) {
            action = Action::Stop;
        } else if (kind == Kind::Stopping || kind == Kind::Processing) {
            log()->debug(kIgnoredBusy);
        }
    }
    switch (action) {
        case Action::Nothing:
            break;
        case Action::Refuse:
            events::emit_app_event(*app, events::AppEvent::info("处理中，请稍候"));
            break;
        case Action::Stop:
            co_await recording_service::stop_session(state, app);
            break;
        case Action::Start:
            turn.unlock();
            co_await run_start(std::move(app), std::move(state), std::move(dictation), delays);
            break;
    }
}

void accept_shortcut_edge(platform::AppHandlePtr app, std::shared_ptr<state::AppState> state,
                          const asio::any_io_executor& executor, bool is_pressed) {
    {
        auto& queue = state->dictation->edges;
        std::lock_guard lock(queue.mutex);
        queue.edges.push_back(is_pressed);
        if (queue.draining) return;
        queue.draining = true;
    }
    core::runtime::spawn(
        executor,
        [app = std::move(app), state = std::move(state)]() mutable -> asio::awaitable<void> {
            co_await drain_edges(std::move(app), std::move(state));
        });
}

}  // namespace orvane::application::services::shortcut_service
