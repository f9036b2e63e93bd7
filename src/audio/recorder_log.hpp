#pragma once

#include <memory>

#include "core/logging/logging.hpp"

namespace orvane::audio {

// The log target of the recorder, its capture callbacks included.
inline const std::shared_ptr<spdlog::logger>& recorder_log() {
    static const auto log = core::logging::logger("orvane::audio::recorder");
    return log;
}

}  // namespace orvane::audio
