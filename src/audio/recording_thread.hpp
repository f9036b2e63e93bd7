// The body of the recorder's recording thread: encoder, device choice,
// configuration, the capture stream, the wait for stop, the final flush.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_encoding.hpp"
#include "audio/encoded_chunk.hpp"
#include "audio/recorder_event.hpp"
#include "core/runtime/blocking_channel.hpp"
#include "platform/audio_capture.hpp"

namespace orvane::audio {

struct RecordingShared;

// The thread's messages to start(): that the device lookup is over (it may
// wait for the sound system's first probe, which the host bounds itself),
// then the outcome, absent error = started. A failure before the lookup ends
// comes alone.
struct StartupReport {
    bool device_chosen = false;
    std::optional<std::string> error;
};

struct RecordingThreadArgs {
    core::runtime::BlockingSender<StartupReport> startup_tx;
    core::runtime::BlockingSender<EncodedChunk> chunk_tx;
    core::runtime::BlockingReceiver<bool> stop_rx;
    std::optional<std::string> input_device;
    core::runtime::BlockingSender<RecorderEvent> status_tx;
    std::shared_ptr<RecordingShared> shared;
    std::shared_ptr<platform::AudioHost> host;
    std::uint32_t sample_rate = 16000;
    std::uint32_t frame_duration_ms = 20;
    AudioEncoding encoding = AudioEncoding::Opus;
    std::chrono::milliseconds stop_poll{10};
    std::chrono::milliseconds no_data_timeout{5000};
    std::chrono::milliseconds close_timeout{2000};
};

void recording_thread(RecordingThreadArgs args);

}  // namespace orvane::audio
