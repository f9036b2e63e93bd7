// The microphone recorder: opens the chosen or default input device on its
// own recording thread and turns what it captures into 16 kHz mono Opus
// packets or PCM blocks on a blocking chunk channel.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/encoded_chunk.hpp"
#include "audio/input_device_info.hpp"
#include "audio/recorder_config.hpp"
#include "audio/recorder_event.hpp"
#include "core/result.hpp"
#include "core/runtime/blocking_channel.hpp"
#include "platform/audio_capture.hpp"

namespace orvane::audio {

// Delays of the recorder; tests shorten them.
struct RecorderTiming {
    // How long start() waits for the recording thread's report, once the
    // device is chosen.
    std::chrono::milliseconds startup_timeout{2000};
    // How often the recording thread looks at the stop channel and the flag.
    std::chrono::milliseconds stop_poll{10};
    // A recording whose stream delivers nothing for this long is reported as
    // a stream error (a sound server that died can leave the stream silent
    // without an error of its own). Far above the longest gap between blocks
    // of a healthy stream on a busy machine.
    std::chrono::milliseconds no_data_timeout{5000};
    // How long the recording thread waits for the stream to close; a stream
    // that takes longer is left to close on a thread of its own.
    std::chrono::milliseconds close_timeout{2000};
    // How long start() waits for the device to be chosen. The capture host
    // bounds its own wait for the sound system's first probe, which on a
    // busy machine takes seconds; this only catches a host that does not.
    std::chrono::milliseconds device_timeout{20000};
};

// What one start shares with its recording thread and capture callback. Each
// start gets its own, so a thread left over from a start that timed out only
// ever touches the state of that start.
struct RecordingShared {
    std::atomic<bool> is_recording{false};
    std::atomic<bool> device_fallback_used{false};
    std::mutex device_name_mutex;
    std::optional<std::string> device_name;
};

class AudioRecorder {
  public:
    struct Started {
        core::runtime::BlockingReceiver<EncodedChunk> chunks;
        core::runtime::BlockingReceiver<RecorderEvent> events;
        bool report = true;
    };

    // Opens nothing.
    AudioRecorder(RecorderConfig config, std::shared_ptr<platform::AudioHost> host,
                  RecorderTiming timing = {});
    // Stops a running recording first.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Blocks for at most the start-up time-out (2 s).
    core::Result<Started> start();
    // Blocks until the recording thread has ended; nothing when idle.
    void stop();

    bool is_recording() const;
    bool device_fallback_used() const;
    // The name of the device the last recording opened.
    std::optional<std::string> current_device_name() const;

    const RecorderConfig& config() const { return config_; }
    const std::shared_ptr<platform::AudioHost>& host() const { return host_; }

    // Default device first, then by name ignoring case.
    static core::Result<std::vector<InputDeviceInfo>> list_input_devices(platform::AudioHost& host);

  private:
    RecorderConfig config_;
    std::shared_ptr<platform::AudioHost> host_;
    RecorderTiming timing_;
    std::shared_ptr<RecordingShared> shared_ = std::make_shared<RecordingShared>();
    std::optional<core::runtime::BlockingSender<bool>> stop_tx_;
    std::thread thread_;
};

}  // namespace orvane::audio
