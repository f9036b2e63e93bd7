/*
 * Turns sample formats and input configurations into fixed text; debug_string relies on
 * sample_format_name for its last field.
 */
#include "platform/audio_capture.hpp"

#include <fmt/format.h>

namespace orvane::platform {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. With no
    // default label, compiler switch warnings can point out an enumerator that was added without a
    // name.
    return "?";
}

std::string debug_string(const InputConfig& config) {
    // A range of 64 and 8192 becomes "64..8192"; a device that gives none shows "Unknown".
    std::string buffer =
        config.buffer_size ? fmt::format("{}..{}", config.buffer_size->min, config.buffer_size->max)
                           : std::string("Unknown");
    // Doubled braces are fmt's escape for one literal brace.
    return fmt::format(
        "InputConfig {{ channels: {}, sample_rate: {}, buffer_size: {}, sample_format: {} }}",
        config.channels, config.sample_rate, buffer, sample_format_name(config.sample_format));
}

}  // namespace orvane::platform
