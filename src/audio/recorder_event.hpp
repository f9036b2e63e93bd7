#pragma once

#include <string>
#include <variant>

namespace orvane::audio {

// Status messages from the recording thread and the stream's error callback
// to the session's recorder watch.
struct RecorderStarted {
    bool value = true;
};
struct RecorderFailed {
    std::string message;
};
struct RecorderEnded {};

using RecorderEvent = std::variant<RecorderStarted, RecorderFailed, RecorderEnded>;

}  // namespace orvane::audio
