#include "bootstrap/exit_steps.hpp"

#include <chrono>
#include <mutex>

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "core/fs/store_save_retries.hpp"
#include "core/fs/store_saves.hpp"
#include "core/logging/logging.hpp"
#include "text_input/text_input.hpp"

namespace orvane::bootstrap::exit_steps {

namespace {

// The probe takes a tenth of a second or so; one that has not ended after
// this is waiting on a lock of the sound system that will not come free.
constexpr auto audio_quiesce_limit = std::chrono::seconds(2);

}  // namespace

void quiesce_audio(platform::AudioHost& host) {
    static const auto log = core::logging::logger("orvane::bootstrap::app");
    if (!host.quiesce(audio_quiesce_limit))
        log->warn("The audio system was still busy after {} s; ending anyway",
                  std::chrono::duration_cast<std::chrono::seconds>(audio_quiesce_limit).count());
}

std::shared_ptr<platform::ExitSteps> make_exit_steps(
    const std::shared_ptr<platform::AppHandle>& app,
    std::shared_ptr<platform::AudioHost> audio_host) {
    auto steps = std::make_shared<platform::ExitSteps>();
    steps->add([weak = std::weak_ptr<platform::AppHandle>(app)] {
        const auto app = weak.lock();
        const auto state = app ? app->state<application::state::AppState>() : nullptr;
        if (!state || !state->recorder) return;
        // A recording still running holds the application through its tasks:
        // the recorder watch and the forwarding wait on channels that only
        // the end of the recording thread closes, and that thread belongs to
        // the recorder the application holds. Its end lets them go, and the
        // application with them (the tray's folder goes with it).
        std::lock_guard lock(state->recorder->mutex);
        if (state->recorder->recorder && state->recorder->recorder->is_recording())
            state->recorder->recorder->stop();
    });
    steps->add([weak = std::weak_ptr<platform::AppHandle>(app)] {
        const auto app = weak.lock();
        const auto state = app ? app->state<application::state::AppState>() : nullptr;
        if (!state || !state->text_input) return;
        // After any insertion still running: it may have borrowed keycodes
        // or hold the clipboard for a paste.
        std::lock_guard lock(state->text_input->mutex);
        if (state->text_input->input) state->text_input->input->prepare_exit();
    });
    steps->add([weak = std::weak_ptr<platform::AppHandle>(app)] {
        const auto app = weak.lock();
        const auto state = app ? app->state<application::state::AppState>() : nullptr;
        if (!state || !state->store_saves) return;
        // A store that could not be written gets its last chance: a retry
        // still running ends first, and none starts after this one.
        if (state->store_save_retries) state->store_save_retries->stop();
        state->store_saves->save_all_unsaved();
    });
    if (audio_host) steps->add([audio_host] { quiesce_audio(*audio_host); });
    return steps;
}

}  // namespace orvane::bootstrap::exit_steps
