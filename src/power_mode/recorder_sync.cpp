#include "power_mode/recorder_sync.hpp"

namespace orvane::power_mode {

// Until the settings service lands the recorder is left as it was built.
AudioSettingsChanged recorder_rebuilder(std::shared_ptr<settings::SettingsStorage>,
                                        std::shared_ptr<application::state::RecorderSlot>) {
    return {};
}

}  // namespace orvane::power_mode
