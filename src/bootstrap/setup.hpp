#pragma once

// The setup hook: run once on the main thread when the event loop is ready.
// It turns the stores loaded at start-up into the managed AppState and brings
// up what needs it: the credential-store warning, the global shortcut, the
// tray icon and the power-mode watcher. It connects to nothing.

#include <memory>
#include <string_view>

#include "application/state/app_state.hpp"
#include "audio/audio_encoding.hpp"
#include "core/result.hpp"
#include "platform/app.hpp"

namespace orvane::core::runtime {
class Runtime;
}
namespace orvane::platform {
class AudioHost;
}

namespace orvane::bootstrap::setup {

// The pieces of the platform the hook builds on; tests hand in headless ones.
struct SetupPlatform {
    // Where the tasks of the hook run (the managed runtime of the program).
    std::shared_ptr<core::runtime::Runtime> runtime;
    // The capture host the recorder opens its microphone through.
    std::shared_ptr<platform::AudioHost> audio_host;
    // The text inserter, built with no remembered target.
    application::state::AppState::TextInputFactory make_text_input;
};

// The encoding for the stored `audio_encoding` (Opus only for exactly "opus"),
// with its INFO line.
audio::AudioEncoding choose_encoding(std::string_view setting);

// The steps of the hook in their order. A failure (the tray's) stops the
// program; a shortcut that cannot be restored is only logged.
core::Result<void> setup_app(const platform::AppHandlePtr& app,
                             application::state::LoadedStores stores,
                             const SetupPlatform& platform);

}  // namespace orvane::bootstrap::setup
