// Audio capture over PortAudio (its ALSA host API; ALSA's default device
// reaches PulseAudio through the ALSA plugin when a sound server runs).
#pragma once

#include <memory>

#include "platform/audio_capture.hpp"

namespace orvane::platform::linux {

// PortAudio stays initialised while any host, device or stream lives (one
// initialisation shared by every host of the process) and is terminated when
// the last is gone. Its device list is the one read at initialisation;
// refresh_devices() reads it again while no device or stream is alive. An
// initialisation failure gives a host without devices whose listing fails
// with PortAudio's error text.
std::shared_ptr<AudioHost> make_portaudio_host();

}  // namespace orvane::platform::linux
