// Audio capture over PortAudio (its ALSA host API; ALSA's default device
// reaches PulseAudio through the ALSA plugin when a sound server runs).
#pragma once

#include <memory>

#include "platform/audio_capture.hpp"

namespace orvane::platform::linux {

// Initialises PortAudio once for the host's lifetime (the device list is the
// one seen then) and terminates it when the host and every device and stream
// taken from it are gone. An initialisation failure gives a host without
// devices whose listing fails with PortAudio's error text.
std::shared_ptr<AudioHost> make_portaudio_host();

}  // namespace orvane::platform::linux
