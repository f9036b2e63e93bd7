/*
 * Maps encodings to log names and settings to encodings; matching is case-sensitive, so "Opus"
 * gives Pcm16Bit.
 */
#include "audio/audio_encoding.hpp"

namespace orvane::audio {

std::string_view encoding_name(AudioEncoding encoding) {
    return encoding == AudioEncoding::Opus ? "Opus" : "Pcm16Bit";
}

AudioEncoding encoding_from_setting(std::string_view setting) {
    return setting == "opus" ? AudioEncoding::Opus : AudioEncoding::Pcm16Bit;
}

}  // namespace orvane::audio
