#pragma once

#include <memory>

#include "power_mode/session_settings.hpp"

namespace orvane::application::state {
struct RecorderSlot;
}

namespace orvane::power_mode {

// The hook that keeps the recorder in step with the settings after a mode's
// overrides or a snapshot changed the encoding or the microphone. It returns
// at once: the rebuild runs on a thread of its own, because it waits for the
// recorder's mutex, which a recording start holds for up to 2 s. There, in
// one hold of that mutex, the recorder is rebuilt for the stored values when
// no recording runs, and left alone when one does (so a recording that
// starts meanwhile is never stopped; the values then take effect with the
// next rebuild). Calls that arrive while a rebuild is still waiting for the
// mutex share it: it reads the settings once it holds the mutex. Empty when
// there is no recorder slot.
AudioSettingsChanged recorder_rebuilder(std::shared_ptr<settings::SettingsStorage> settings,
                                        std::shared_ptr<application::state::RecorderSlot> slot);

}  // namespace orvane::power_mode
