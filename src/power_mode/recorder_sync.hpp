#pragma once

#include <memory>

#include "power_mode/session_settings.hpp"

namespace orvane::application::state {
struct RecorderSlot;
}

namespace orvane::power_mode {

// The hook that keeps the recorder in step with the settings after a mode's
// overrides or a snapshot changed the encoding or the microphone: while no
// recording runs the recorder is rebuilt for the stored values; during a
// recording it is left alone (the next session start rebuilds it when its
// configuration differs). Empty when there is no recorder slot.
AudioSettingsChanged recorder_rebuilder(std::shared_ptr<settings::SettingsStorage> settings,
                                        std::shared_ptr<application::state::RecorderSlot> slot);

}  // namespace orvane::power_mode
