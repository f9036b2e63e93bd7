#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "application/services/session_lock.hpp"
#include "application/state/forward.hpp"
#include "core/runtime/async_mutex.hpp"
#include "network/connection_slot.hpp"
#include "network/connection_state.hpp"

namespace orvane::application::state {

// The recorder behind its blocking mutex. The mutex stays held across
// AudioRecorder::start (up to 2 s) and stop; a rebuild replaces `recorder`
// inside it. Never held together with another lock.
struct RecorderSlot {
    std::mutex mutex;
    std::shared_ptr<audio::AudioRecorder> recorder;
    // The dictation whose start last opened the recorder, read and written
    // under `mutex`: a stop meant for one dictation, checked there too,
    // never ends the recording of the next.
    std::weak_ptr<services::Dictation> owner;
};

// The text inserter behind its blocking mutex, held through a whole insertion.
// Never held together with another lock.
struct TextInputSlot {
    std::mutex mutex;
    std::shared_ptr<text_input::TextInput> input;
};

// The connection slot: null while no connection exists.
using WsClientSlot = network::WsClientSlot;
using ConnectionStateLock = network::ConnectionStateLock;
using Flag = std::atomic<bool>;

// The six stores and what tracks their saves, created and loaded at start-up before AppState is
// built.
struct LoadedStores {
    std::shared_ptr<api_client::ApiClient> api_client;
    std::shared_ptr<token_storage::TokenStorage> token_storage;
    std::shared_ptr<history::HistoryStorage> history;
    std::shared_ptr<settings::SettingsStorage> settings;
    std::shared_ptr<vocabulary::VocabularyStorage> vocabulary;
    std::shared_ptr<power_mode::PowerModeStorage> power_modes;
    // What the four stores above could not write yet.
    std::shared_ptr<core::fs::StoreSaves> store_saves;
};

// The one record through which commands and tasks reach the stores and the live
// state. Every field is a shared reference to an object that guards itself, so a
// task takes references to exactly what it needs. There is no lock around the
// record. Lock order: shortcut_lock, then the session lock; ws_client's lock,
// then the session lock; connect_lock, then token_refresh_lock.
struct AppState {
    std::shared_ptr<WsClientSlot> ws_client;
    std::shared_ptr<RecorderSlot> recorder;
    std::shared_ptr<TextInputSlot> text_input;
    std::shared_ptr<api_client::ApiClient> api_client;
    std::shared_ptr<token_storage::TokenStorage> token_storage;
    std::shared_ptr<history::HistoryStorage> history;
    std::shared_ptr<settings::SettingsStorage> settings;
    std::shared_ptr<vocabulary::VocabularyStorage> vocabulary;
    std::shared_ptr<power_mode::PowerModeStorage> power_modes;
    // The unsaved stores and the thread that writes them again (the setup starts it).
    std::shared_ptr<core::fs::StoreSaves> store_saves;
    std::shared_ptr<core::fs::StoreSaveRetries> store_save_retries;
    std::shared_ptr<services::SessionLock> recording_state;
    // What the dictation road shares beyond the session (its delays, the
    // shortcut's edges, the connections' waiting dictations).
    std::shared_ptr<services::DictationShared> dictation;
    std::shared_ptr<ConnectionStateLock> connection_state;
    std::shared_ptr<Flag> heartbeat_running;
    std::shared_ptr<Flag> power_mode_watcher_running;
    std::shared_ptr<core::runtime::AsyncMutex> token_refresh_lock;
    std::shared_ptr<core::runtime::AsyncMutex> connect_lock;
    std::shared_ptr<core::runtime::AsyncMutex> shortcut_lock;
    std::shared_ptr<Flag> shortcut_capture_enabled;
    std::shared_ptr<Flag> shortcut_pressed;

    // Builds the recorder for the settings snapshot (encoding choice and its
    // INFO line included); nothing is opened yet. A factory that answers null
    // makes `build` throw std::runtime_error.
    using RecorderFactory = std::function<std::shared_ptr<audio::AudioRecorder>()>;
    // Builds the platform's text inserter with no remembered target.
    using TextInputFactory = std::function<std::shared_ptr<text_input::TextInput>()>;

    // Builds the record the setup hook registers: the recorder first, then the
    // text inserter, then the fresh fields (empty slot, idle
    // session, Disconnected, unlocked locks, false flags), sharing the stores.
    static std::shared_ptr<AppState> build(LoadedStores stores,
                                           const RecorderFactory& make_recorder,
                                           const TextInputFactory& make_text_input);

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Releases the fields in declaration order.
    ~AppState();
};

}  // namespace orvane::application::state
