/*
 * Starts and stops the recording thread and lists the input devices. Each start builds new
 * channels and a new shared state, hands one end of each channel to the thread, and returns the
 * chunk and event receivers once the thread reports success. Stopping clears the flag, sends a
 * stop message and joins. The members shared_, stop_tx_ and thread_ have no lock of their own, so
 * callers must not overlap start() with other calls on the same recorder.
 */
#include "audio/recorder.hpp"

#include <algorithm>

#include "audio/recorder_log.hpp"
#include "audio/recording_thread.hpp"
#include "core/unicode.hpp"

namespace orvane::audio {

using core::runtime::make_blocking_channel;
using core::runtime::RecvStatus;

AudioRecorder::AudioRecorder(RecorderConfig config, std::shared_ptr<platform::AudioHost> host,
                             RecorderTiming timing)
    : config_(std::move(config)), host_(std::move(host)), timing_(timing) {}

AudioRecorder::~AudioRecorder() {
    stop();
    // A thread whose recording already ended by itself is finishing; joining
    // it keeps it from outliving the recorder.
    if (thread_.joinable()) thread_.join();
}

bool AudioRecorder::is_recording() const { return shared_->is_recording.load(); }

bool AudioRecorder::device_fallback_used() const { return shared_->device_fallback_used.load(); }

std::optional<std::string> AudioRecorder::current_device_name() const {
    std::lock_guard lock(shared_->device_name_mutex);
    return shared_->device_name;
}

// A failure leaves no joinable thread behind, so start() can be called again. The two waits below
// add up: with the default timing, 20 s for the device and then 2 s for the stream.
core::Result<AudioRecorder::Started> AudioRecorder::start() {
    if (shared_->is_recording.load()) return core::fail("Already recording");

    auto [stop_tx, stop_rx] = make_blocking_channel<bool>();
    auto [chunk_tx, chunk_rx] = make_blocking_channel<EncodedChunk>();
    auto [startup_tx, startup_rx] = make_blocking_channel<StartupReport>();
    auto [status_tx, status_rx] = make_blocking_channel<RecorderEvent>();

    // A fresh shared state for this start; the last device name carries over.
    auto shared = std::make_shared<RecordingShared>();
    shared->device_name = current_device_name();
    shared->device_fallback_used.store(false);
    // Set before the thread exists, because its wait loop runs only while the flag is true.
    shared->is_recording.store(true);
    shared_ = shared;

    RecordingThreadArgs args{std::move(startup_tx),
                             std::move(chunk_tx),
                             std::move(stop_rx),
                             config_.input_device,
                             std::move(status_tx),
                             shared,
                             host_,
                             config_.sample_rate,
                             config_.frame_duration_ms,
                             config_.encoding,
                             timing_.stop_poll,
                             timing_.no_data_timeout,
                             timing_.close_timeout};
    std::thread thread([args = std::move(args)]() mutable { recording_thread(std::move(args)); });

    // The flag was clear on entry, so a thread still held here belongs to a recording that ended
    // by itself. It is told to stop and detached, since assigning to a joinable std::thread would
    // terminate the program.
    if (stop_tx_) {
        stop_tx_->send(false);
        stop_tx_.reset();
    }
    if (thread_.joinable()) thread_.detach();
    stop_tx_.emplace(std::move(stop_tx));
    thread_ = std::move(thread);

    // The first report normally says only that the device lookup is over; the outcome follows in a
    // second one. An encoder failure arrives first with device_chosen false, so the second wait is
    // skipped.
    auto report = startup_rx.recv_for(timing_.device_timeout);
    if (report.status == RecvStatus::Value && report.value->device_chosen)
        report = startup_rx.recv_for(timing_.startup_timeout);
    if (report.status == RecvStatus::Value && !report.value->error)
        return Started{std::move(chunk_rx), std::move(status_rx), true};

    std::string message =
        report.status == RecvStatus::Value ? *report.value->error : "等待音频录制器启动超时";
    // The thread may still be blocked opening the device, so it is detached, not joined. Dropping
    // the sender and clearing the flag each end its wait loop if it gets that far.
    stop_tx_.reset();
    if (thread_.joinable()) thread_.detach();
    shared->is_recording.store(false);
    return core::fail(std::move(message));
}

void AudioRecorder::stop() {
    if (!shared_->is_recording.load()) return;
    // Cleared first so that the input callback drops further blocks; the message then wakes the
    // thread without waiting for its next poll. The join covers the final flush and the stream's
    // release.
    shared_->is_recording.store(false);
    if (stop_tx_) {
        stop_tx_->send(false);
        stop_tx_.reset();
    }
    if (thread_.joinable()) thread_.join();
    recorder_log()->info("Recording stopped");
}

core::Result<std::vector<InputDeviceInfo>> AudioRecorder::list_input_devices(
    platform::AudioHost& host) {
    // The devices of now, not of the program's start (while a recording runs
    // the list stays the one it was opened from).
    host.refresh_devices();
    // Stays empty when there is no default device or its name cannot be read; no entry is then
    // marked as default.
    std::optional<std::string> default_name;
    if (auto device = host.default_input_device()) {
        if (auto name = device->name(); name.ok()) default_name = name.value();
    }
    auto devices = host.input_devices();
    if (!devices.ok()) {
        recorder_log()->error("Failed to enumerate input devices: {}", devices.error());
        return core::fail(devices.error());
    }
    std::vector<InputDeviceInfo> list;
    for (const auto& device : devices.value()) {
        auto name = device->name();
        if (!name.ok()) continue;
        // The default is matched by name, so devices sharing its name are all marked.
        list.push_back({name.value(), default_name && *default_name == name.value()});
    }
    // With "Webcam" as default, "usb mic", "Array", "Webcam" becomes "Webcam", "Array", "usb mic".
    // Names equal but for case keep the host's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const InputDeviceInfo& a, const InputDeviceInfo& b) {
                         if (a.is_default != b.is_default) return a.is_default;
                         return core::unicode::to_lower(a.name) < core::unicode::to_lower(b.name);
                     });
    return list;
}

}  // namespace orvane::audio
