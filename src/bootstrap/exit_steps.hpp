#pragma once

// The program's own steps on the way out (platform/exit_steps.hpp says when
// they run): a recording still running ends, the text inserter gives back the keycodes it borrowed
// and hands the user's clipboard text to the clipboard manager, the stores that could not be
// written are written once more, and the capture library is given time to end a probe of the
// sound system still running.

#include <memory>

#include "platform/app.hpp"
#include "platform/audio_capture.hpp"
#include "platform/exit_steps.hpp"

namespace orvane::bootstrap::exit_steps {

// The steps for this program, reaching its managed AppState through `app`
// (held weakly: the steps are managed by that same app): the recorder's,
// the text input's, then the capture library's (`quiesce_audio`).
std::shared_ptr<platform::ExitSteps> make_exit_steps(
    const std::shared_ptr<platform::AppHandle>& app,
    std::shared_ptr<platform::AudioHost> audio_host);

// Waits a bounded time for a call into the capture library that is still
// running (its first probe of the sound system, a device listing), and logs
// when one did not end in time.
void quiesce_audio(platform::AudioHost& host);

}  // namespace orvane::bootstrap::exit_steps
