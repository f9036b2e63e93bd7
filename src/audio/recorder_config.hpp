#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_encoding.hpp"

namespace orvane::audio {

struct RecorderConfig {
    // The device name the user chose; absent = the system's default device.
    std::optional<std::string> input_device;
    // The output rate; the recorder always produces 16 kHz.
    std::uint32_t sample_rate = 16000;
    std::uint32_t frame_duration_ms = 20;
    // The output is mono whatever this holds.
    std::uint16_t channels = 1;
    AudioEncoding encoding = AudioEncoding::Opus;
};

}  // namespace orvane::audio
