#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "application/state/app_state.hpp"
#include "audio/input_device_info.hpp"
#include "core/result.hpp"
#include "platform/app.hpp"

namespace orvane::platform {
class AudioHost;
}

// Bodies of the recording commands: the user interface's own way to start,
// stop and read a dictation, insert a text and list the microphones.
// Dictations of the shortcut never pass through them.
namespace orvane::commands::recording {

using StatePtr = std::shared_ptr<application::state::AppState>;

// Starts from the existing connection: no connect, no target window, no
// panel. "录音状态切换中，请稍候" while a session is under way; "启动录音失败"
// when the start did not reach recording (the session keeps its own error).
boost::asio::awaitable<core::Result<void>> start_recording(StatePtr state,
                                                           platform::AppHandlePtr app);
// Stops a session that is starting or recording; anything else is accepted
// and does nothing.
boost::asio::awaitable<void> stop_recording(StatePtr state, platform::AppHandlePtr app);
// {"state": ...}, with "message" only for an error.
boost::asio::awaitable<nlohmann::ordered_json> get_recording_state(StatePtr state);
// Types or pastes into the focused window; "Failed to insert text" when the
// synthetic input was refused.
core::Result<void> insert_text(const application::state::AppState& state, std::string_view text);
// "无法获取麦克风列表: {}" when the devices cannot be listed.
core::Result<std::vector<audio::InputDeviceInfo>> get_input_devices(platform::AudioHost& host);

}  // namespace orvane::commands::recording
