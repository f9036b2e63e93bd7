/*
 * Assembles the record that commands and tasks share, and takes it apart in a fixed order. `build`
 * creates the slots, locks and flags itself, gets the recorder and text inserter from the
 * factories, and moves the loaded stores in last. It leaves `store_save_retries` null. The
 * destructor drops only the record's own references, so an object that a task still holds outlives
 * it.
 */
#include "application/state/app_state.hpp"

#include <stdexcept>

#include "application/services/dictation_shared.hpp"
#include "core/fs/store_save_retries.hpp"
#include "core/fs/store_saves.hpp"

namespace orvane::application::state {

std::shared_ptr<AppState> AppState::build(LoadedStores stores, const RecorderFactory& make_recorder,
                                          const TextInputFactory& make_text_input) {
    auto state = std::make_shared<AppState>();

    state->recorder = std::make_shared<RecorderSlot>();
    // An empty std::function is allowed and leaves the slot without a recorder; only a factory
    // that was called and answered null throws.
    if (make_recorder) {
        state->recorder->recorder = make_recorder();
        // An empty slot would only surface later, as a rebuilt recorder without a
        // capture host whose every start reports a missing microphone.
        if (!state->recorder->recorder)
            throw std::runtime_error(
                "the recorder factory built no recorder (no audio capture host?)");
    }
    state->text_input = std::make_shared<TextInputSlot>();
    // Unlike the recorder, a null inserter is accepted here, so users of the slot must test
    // `input` first, as the shortcut's start sequence does.
    if (make_text_input) state->text_input->input = make_text_input();

    state->ws_client = std::make_shared<WsClientSlot>();
    state->dictation = std::make_shared<services::DictationShared>();
    services::RecordingSession session;
    // The aliasing constructor yields a pointer to `timing` that shares ownership of the whole
    // DictationShared. The session can therefore read the delays even after the record has
    // released `dictation`, and sees the same object the record does, not a copy.
    session.timing = std::shared_ptr<const services::DictationTiming>(state->dictation,
                                                                      &state->dictation->timing);
    state->recording_state = std::make_shared<services::SessionLock>(std::move(session));
    state->connection_state =
        std::make_shared<ConnectionStateLock>(network::ConnectionState::disconnected());
    state->heartbeat_running = std::make_shared<Flag>(false);
    state->power_mode_watcher_running = std::make_shared<Flag>(false);
    state->token_refresh_lock = std::make_shared<core::runtime::AsyncMutex>();
    state->connect_lock = std::make_shared<core::runtime::AsyncMutex>();
    state->shortcut_lock = std::make_shared<core::runtime::AsyncMutex>();
    state->shortcut_capture_enabled = std::make_shared<Flag>(false);
    state->shortcut_pressed = std::make_shared<Flag>(false);

    state->api_client = std::move(stores.api_client);
    state->token_storage = std::move(stores.token_storage);
    state->history = std::move(stores.history);
    state->settings = std::move(stores.settings);
    state->vocabulary = std::move(stores.vocabulary);
    state->power_modes = std::move(stores.power_modes);
    state->store_saves = std::move(stores.store_saves);
    return state;
}

// Each reset destroys its object only if this was the last reference, so the order below is
// certain only for objects nobody else holds.
AppState::~AppState() {
    // Members would go in reverse order; the record releases its references in
    // the order they are declared, the connection first and the flags last.
    ws_client.reset();
    recorder.reset();
    text_input.reset();
    api_client.reset();
    token_storage.reset();
    history.reset();
    settings.reset();
    vocabulary.reset();
    power_modes.reset();
    // Ends the retry thread before the stores' tracker goes.
    store_save_retries.reset();
    store_saves.reset();
    recording_state.reset();
    dictation.reset();
    connection_state.reset();
    heartbeat_running.reset();
    power_mode_watcher_running.reset();
    token_refresh_lock.reset();
    connect_lock.reset();
    shortcut_lock.reset();
    shortcut_capture_enabled.reset();
    shortcut_pressed.reset();
}

}  // namespace orvane::application::state
