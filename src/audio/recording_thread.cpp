#include "audio/recording_thread.hpp"

#include "audio/capture_state.hpp"
#include "audio/recorder.hpp"
#include "audio/recorder_log.hpp"
#include "audio/sample_conversion.hpp"
#include "audio/stream_release.hpp"

namespace orvane::audio {
namespace {

using platform::InputDevice;
using platform::SampleFormat;

// A failure before the stream plays: reported to start() and the watch; the
// thread then ends without an Ended event.
void startup_failure(RecordingThreadArgs& args, const std::string& message,
                     bool encoder_tag = false) {
    if (encoder_tag)
        recorder_log()->error("[AudioEncoding] {}", message);
    else
        recorder_log()->error("{}", message);
    args.status_tx.send(RecorderFailed{message});
    args.startup_tx.send(StartupReport{.error = message});
    args.shared->is_recording.store(false);
}

// The first listed device whose name is exactly `wanted`; null when none is
// or the devices cannot be listed. The list itself is released on return.
std::shared_ptr<InputDevice> find_named(platform::AudioHost& host, const std::string& wanted) {
    auto devices = host.input_devices();
    if (!devices.ok()) return nullptr;
    for (const auto& device : devices.value()) {
        auto name = device->name();
        if (name.ok() && name.value() == wanted) return device;
    }
    return nullptr;
}

std::shared_ptr<InputDevice> choose_device(RecordingThreadArgs& args) {
    const auto& log = recorder_log();
    if (!args.host) return nullptr;  // no capture service at all: nothing to open
    if (args.input_device) {
        auto device = find_named(*args.host, *args.input_device);
        // A microphone plugged in since the list was last read is only found
        // in a fresh one.
        if (!device && args.host->refresh_devices())
            device = find_named(*args.host, *args.input_device);
        if (device) {
            log->info("Using selected input device: {}", *args.input_device);
            return device;
        }
        log->warn("Selected device '{}' not found, falling back to default", *args.input_device);
        args.shared->device_fallback_used.store(true);
    }
    return args.host->default_input_device();
}

// A stream error: logged and sent to the recorder watch; the recording goes on.
void report_stream_error(SenderGate<RecorderEvent>& status, const std::string& text) {
    std::string message = "音频流异常: " + text;
    recorder_log()->error("{}", message);
    status.send(RecorderFailed{message});
}

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

void recording_thread(RecordingThreadArgs args) {
    const auto& log = recorder_log();

    // 1. Encoder.
    std::shared_ptr<SharedEncoder> encoder;
    if (args.encoding == AudioEncoding::Opus) {
        log->debug("[AudioEncoding] Creating Opus encoder: {}Hz, Mono, VoIP mode",
                   args.sample_rate);
        auto created = OpusFrameEncoder::create(args.sample_rate);
        if (!created.ok())
            return startup_failure(args, "Opus 编码器初始化失败: " + created.error(), true);
        encoder = std::make_shared<SharedEncoder>();
        encoder->encoder = std::move(created).value();
        auto bitrate = encoder->encoder->set_bitrate(24000);
        if (!bitrate.ok())
            log->warn("[AudioEncoding] Failed to set Opus bitrate: {}", bitrate.error());
        else
            log->debug("[AudioEncoding] Opus encoder created successfully, bitrate set to 24kbps");
    } else {
        log->debug("[AudioEncoding] Using PCM 16-bit encoding (no compression)");
    }

    // 2.-3. Device.
    std::shared_ptr<InputDevice> device = choose_device(args);
    args.startup_tx.send(StartupReport{.device_chosen = true, .error = std::nullopt});
    if (!device) return startup_failure(args, "没有可用的默认输入设备");
    auto name = device->name();
    if (name.ok()) {
        std::lock_guard lock(args.shared->device_name_mutex);
        args.shared->device_name = name.value();
    }
    log->info("Using input device: {}", name.ok() ? name.value() : name.error());

    // 4.-5. Configuration and derived values.
    auto config = device->default_input_config();
    if (!config.ok()) return startup_failure(args, "获取输入设备配置失败: " + config.error());
    const platform::InputConfig device_config = config.value();
    log->info("Device supports: {}", platform::debug_string(device_config));
    const double resample_ratio =
        static_cast<double>(device_config.sample_rate) / static_cast<double>(args.sample_rate);
    const std::size_t frame_size = std::size_t(args.sample_rate) * args.frame_duration_ms / 1000;
    const bool resample = needs_resample(resample_ratio);
    log->info(
        "Using config: {}Hz, {} channel(s), format={}, encoding={}, frame_size={}samples, "
        "resample_ratio={:.2f}",
        device_config.sample_rate, device_config.channels,
        platform::sample_format_name(device_config.sample_format), encoding_name(args.encoding),
        frame_size, resample_ratio);

    // 6. Capture state, owned by the input callback from here on.
    // The stream's callbacks send through gates, shut once the stream is
    // released or abandoned, so the channels close either way.
    auto chunk_gate = std::make_shared<SenderGate<EncodedChunk>>(args.chunk_tx);
    auto status_gate = std::make_shared<SenderGate<RecorderEvent>>(args.status_tx);
    auto capture = std::make_shared<CaptureState>();
    capture->send_chunk = [chunk_gate](EncodedChunk chunk) { chunk_gate->send(std::move(chunk)); };
    capture->is_recording =
        std::shared_ptr<std::atomic<bool>>(args.shared, &args.shared->is_recording);
    capture->resample_ratio = resample_ratio;
    capture->frame_size = frame_size;
    capture->encoder = encoder;
    capture->channels = device_config.channels;
    capture->needs_resample = resample;
    capture->encoding = args.encoding;
    const std::shared_ptr<SampleBuffer> sample_buffer = capture->sample_buffer;
    const std::shared_ptr<std::atomic<std::uint32_t>> counter = capture->chunk_counter;

    // 7. Stream.
    const SampleFormat format = device_config.sample_format;
    if (format != SampleFormat::I16 && format != SampleFormat::U16 && format != SampleFormat::F32)
        return startup_failure(
            args, fmt::format("不支持的音频采样格式: {}", platform::sample_format_name(format)));
    // When the last block arrived, for the no-data watchdog below.
    auto last_data = std::make_shared<std::atomic<std::int64_t>>(now_ticks());
    auto on_data = [capture = std::move(capture), last_data](const platform::SampleBlock& block) {
        last_data->store(now_ticks());
        on_input_block(block, *capture);
    };
    auto on_error = [status_gate](const std::string& text) {
        report_stream_error(*status_gate, text);
    };
    // Shuts the gates once the stream is gone or given up on.
    auto release = [&](std::unique_ptr<platform::InputStream> s) {
        const bool released = release_stream_within(std::move(s), args.close_timeout);
        if (!released)
            log->warn("Audio stream did not close within {} ms; left to close on its own",
                      args.close_timeout.count());
        chunk_gate->shut();
        status_gate->shut();
        return released;
    };
    auto built = device->build_input_stream({device_config.channels, device_config.sample_rate},
                                            format, std::move(on_data), std::move(on_error));
    if (!built.ok()) return startup_failure(args, "创建输入音频流失败: " + built.error());
    std::unique_ptr<platform::InputStream> stream = std::move(built).value();
    if (auto played = stream->play(); !played.ok()) {
        release(std::move(stream));
        return startup_failure(args, "启动输入音频流失败: " + played.error());
    }
    last_data->store(now_ticks());

    // 8. Started.
    args.status_tx.send(RecorderStarted{true});
    args.startup_tx.send(StartupReport{});
    log->info("Recording started: {}Hz, encoding={}", args.sample_rate,
              encoding_name(args.encoding));

    // 9. Wait for stop: `false` or a closed channel ends the wait, and so does
    // the flag being cleared. Meanwhile a stream that has gone silent (a dead
    // sound server can leave the capture library waiting without an error of
    // its own) is reported once as a stream error.
    const auto silence_limit =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(args.no_data_timeout)
            .count();
    bool silence_reported = false;
    while (args.shared->is_recording.load()) {
        auto message = args.stop_rx.recv_for(args.stop_poll);
        if (message.status == core::runtime::RecvStatus::Closed) break;
        if (message.status == core::runtime::RecvStatus::Value && !*message.value) break;
        if (!silence_reported && now_ticks() - last_data->load() > silence_limit) {
            silence_reported = true;
            report_stream_error(
                *status_gate,
                fmt::format("no audio from the input stream for {} ms (sound server or "
                            "device lost)",
                            args.no_data_timeout.count()));
        }
    }

    // 10. The last partial frame, padded with silence.
    if (args.encoding == AudioEncoding::Opus) {
        ChunkSink sink = [&args](EncodedChunk chunk) { args.chunk_tx.send(std::move(chunk)); };
        flush_final(*sample_buffer, encoder.get(), *counter, frame_size, sink);
    }

    // 11.-12.
    if (release(std::move(stream))) log->debug("Audio stream dropped, microphone released");
    args.shared->is_recording.store(false);
    args.status_tx.send(RecorderEnded{});
    log->info("Recording thread ended");
}

}  // namespace orvane::audio
