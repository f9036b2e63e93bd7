#pragma once

#include <string_view>

namespace orvane::audio {

// How the recorder encodes its 16 kHz mono samples.
enum class AudioEncoding { Pcm16Bit, Opus };

// "Opus" or "Pcm16Bit", as the logs show it.
std::string_view encoding_name(AudioEncoding encoding);

// The stored setting "opus" (exactly) gives Opus; anything else 16-bit PCM.
AudioEncoding encoding_from_setting(std::string_view setting);

}  // namespace orvane::audio
