#pragma once

// The program's own steps on the way out (platform/exit_steps.hpp says when
// they run): the text inserter gives back the keycodes it borrowed and hands
// the user's clipboard text to the clipboard manager.

#include <memory>

#include "platform/app.hpp"
#include "platform/exit_steps.hpp"

namespace orvane::bootstrap::exit_steps {

// The steps for this program, reaching its managed AppState through `app`
// (held weakly: the steps are managed by that same app).
std::shared_ptr<platform::ExitSteps> make_exit_steps(
    const std::shared_ptr<platform::AppHandle>& app);

}  // namespace orvane::bootstrap::exit_steps
