/*
 * Runs AudioRecorder against a SyntheticHost whose devices are scripted by SyntheticDeviceSpec,
 * and checks what a caller can observe. A typical test adds specs to a host, passes the host to a
 * recorder, calls start and then reads the chunk and event channels that start returned. Log lines
 * gathered by CaptureLog and the host's count of live streams show the rest, such as whether the
 * device was let go. Both channels are drained before they are expected to be closed, because
 * items queued before a stop can still be read after it.
 */
#include "audio/recorder.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/logging/capture.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"

namespace orvane::audio {
namespace {

using core::logging::CaptureLog;
using core::runtime::RecvStatus;
using platform::InputConfig;
using platform::SampleFormat;
using platform::headless::SyntheticDeviceSpec;
using platform::headless::SyntheticHost;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;
using namespace std::chrono_literals;

// Builds a well-behaved device that delivers without end. Tests then override single fields to
// make it fail, stall or run dry.
SyntheticDeviceSpec device(std::string name, std::uint32_t rate = 48000, std::uint16_t channels = 2,
                           SampleFormat format = SampleFormat::I16) {
    SyntheticDeviceSpec spec;
    spec.name = std::move(name);
    // Channels come before the rate here, the reverse of this function's own parameter order.
    spec.config = InputConfig{channels, rate, platform::BufferSizeRange{64, 8192}, format};
    // 10 ms blocks of a quiet ramp, repeated.
    const std::size_t n = rate / 100 * channels;
    // Each block is filled with one constant value, interleaved over the channels: at 48000 Hz
    // stereo, 48000 / 100 * 2 = 960 values. I32 and F64 also land in the last branch; the test
    // that uses them expects start to refuse the format.
    if (format == SampleFormat::F32)
        spec.blocks.push_back(std::vector<float>(n, 0.25f));
    else if (format == SampleFormat::U16)
        spec.blocks.push_back(std::vector<std::uint16_t>(n, 40000));
    else
        spec.blocks.push_back(std::vector<std::int16_t>(n, 1000));
    // Tests that wait for ten chunks, or for a fresh one after draining the channel, rely on the
    // device never running out.
    spec.repeat = true;
    return spec;
}

// Without an input name the recorder opens the host's default device, and that does not count as a
// fallback.
RecorderConfig config(AudioEncoding encoding, std::optional<std::string> input = std::nullopt) {
    RecorderConfig c;
    c.encoding = encoding;
    c.input_device = std::move(input);
    return c;
}

// Waits for the next event of the status channel.
std::optional<RecorderEvent> next_event(core::runtime::BlockingReceiver<RecorderEvent>& events) {
    // A time-out and a closed channel both come back as nullopt, so tests that must tell them
    // apart call recv_for themselves.
    auto r = events.recv_for(2s);
    return r.status == RecvStatus::Value ? r.value : std::nullopt;
}

TEST(AudioRecorder, RecordsConvertsAndEndsItsChannelsOnStop) {
    struct Case {
        SyntheticDeviceSpec device;
        AudioEncoding encoding;
        const char* config_line;
    };
    // The ratio in the log is the device rate over 16000, shown with two decimals: 48000 gives
    // 3.00, 44100 gives 2.75625 and so 2.76. The frame size stays at 320 samples, which is 20 ms
    // at 16000 Hz, whatever the device delivers.
    const Case cases[] = {
        {device("usb", 48000, 2), AudioEncoding::Opus,
         "Using config: 48000Hz, 2 channel(s), format=I16, encoding=Opus, frame_size=320samples, "
         "resample_ratio=3.00"},
        {device("usb", 44100, 1, SampleFormat::F32), AudioEncoding::Pcm16Bit,
         "Using config: 44100Hz, 1 channel(s), format=F32, encoding=Pcm16Bit, "
         "frame_size=320samples, "
         "resample_ratio=2.76"},
        {device("usb", 16000, 6, SampleFormat::U16), AudioEncoding::Opus,
         "Using config: 16000Hz, 6 channel(s), format=U16, encoding=Opus, frame_size=320samples, "
         "resample_ratio=1.00"},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        // A new host for each case keeps the live stream count below free of earlier cases.
        auto host = std::make_shared<SyntheticHost>();
        host->add_device(c.device, true);
        AudioRecorder recorder(config(c.encoding), host);
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_TRUE(recorder.is_recording());
        EXPECT_FALSE(recorder.device_fallback_used());
        EXPECT_EQ(recorder.current_device_name(), "usb");
        auto& s = started.value();
        auto first = next_event(s.events);
        // RecorderStarted has to be the first event, ahead of anything else on the status channel.
        ASSERT_TRUE(first && std::holds_alternative<RecorderStarted>(*first));

        // Ten chunks arrive, then the stop ends the thread and closes both channels.
        for (int i = 0; i < 10; ++i) {
            auto chunk = s.chunks.recv_for(2s);
            ASSERT_EQ(chunk.status, RecvStatus::Value);
            // Chunk indexes start at 0 and rise by one in order of arrival, so a lost or swapped
            // chunk shows up here.
            EXPECT_EQ(chunk.value->index, std::uint32_t(i));
            // PCM chunks follow the device blocks, not the 320-sample frame: 10 ms at 44100 Hz
            // mono is 441 samples, resampled to 160, and at two bytes each that makes 320 bytes.
            if (c.encoding == AudioEncoding::Pcm16Bit)
                EXPECT_EQ(chunk.value->data.size(), 320u);  // 441 -> 160
        }
        recorder.stop();
        EXPECT_FALSE(recorder.is_recording());
        // Checked straight after stop returns, so stop itself must have waited for the stream to
        // close.
        EXPECT_EQ(host->live_streams(), 0u);
        // Takes out whatever was queued before the stop. The loop would also end on a time-out,
        // which is why the next check asks for Closed by name.
        while (s.chunks.recv_for(2s).status == RecvStatus::Value) {
        }
        EXPECT_EQ(s.chunks.recv_for(0ms).status, RecvStatus::Closed);
        auto last = next_event(s.events);
        // This is only the second event read, so it also proves that no failure was reported
        // between start and end.
        ASSERT_TRUE(last && std::holds_alternative<RecorderEnded>(*last));
        EXPECT_EQ(s.events.recv_for(1s).status, RecvStatus::Closed);

        EXPECT_TRUE(log.contains(info, c.config_line)) << c.config_line;
        EXPECT_TRUE(log.contains(info, "Using input device: usb"));
        EXPECT_TRUE(log.contains(info, "Device supports: InputConfig { channels: "));
        // The line names the 16000 Hz of the output, even for the 44100 and 48000 Hz devices.
        EXPECT_TRUE(log.contains(info, std::string("Recording started: 16000Hz, encoding=") +
                                           std::string(encoding_name(c.encoding))));
        EXPECT_TRUE(log.contains(info, "Recording stopped"));
        EXPECT_TRUE(log.contains(info, "Recording thread ended"));
        EXPECT_TRUE(log.contains(debug, "Audio stream dropped, microphone released"));
        if (c.encoding == AudioEncoding::Opus) {
            EXPECT_TRUE(log.contains(
                debug, "[AudioEncoding] Creating Opus encoder: 16000Hz, Mono, VoIP mode"));
            EXPECT_TRUE(log.contains(
                debug, "[AudioEncoding] Opus encoder created successfully, bitrate set to 24kbps"));
        } else {
            EXPECT_TRUE(
                log.contains(debug, "[AudioEncoding] Using PCM 16-bit encoding (no compression)"));
            // PCM collects no frames, so a stop has no partial frame to flush.
            EXPECT_FALSE(log.contains(debug, "Flushing"));
        }
    }
}

// Opus is encoded in whole frames of 320 samples, so a recording nearly always ends inside one.
// The rest must be padded and sent on stop, or the last few milliseconds of speech would be lost.
TEST(AudioRecorder, StopFlushesThePartialOpusFrame) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    // At 16000 Hz mono the samples are neither mixed nor resampled, so the counts in the block are
    // the counts the encoder sees.
    auto spec = device("mic", 16000, 1);
    // 420 samples make one full frame of 320, sent as chunk 0, and leave 100 waiting. With repeat
    // off, nothing can fill that frame before the stop.
    spec.blocks = {std::vector<std::int16_t>(420, 500)};  // one frame and 100 samples, once
    spec.repeat = false;
    host->add_device(spec, true);
    AudioRecorder recorder(config(AudioEncoding::Opus), host);
    auto started = recorder.start();
    ASSERT_TRUE(started.ok());
    // Receiving the first chunk proves that the block has reached the encoder; a stop before that
    // could find nothing to flush.
    auto first = started.value().chunks.recv_for(2s);
    ASSERT_EQ(first.status, RecvStatus::Value);
    recorder.stop();
    auto last = started.value().chunks.recv_for(2s);
    ASSERT_EQ(last.status, RecvStatus::Value);
    EXPECT_EQ(last.value->index, 1u);
    // Closed right after chunk 1 shows that the flush yields one chunk and nothing follows it.
    EXPECT_EQ(started.value().chunks.recv_for(1s).status, RecvStatus::Closed);
    EXPECT_TRUE(
        log.contains(debug, "[AudioEncoding] Flushing 100 remaining samples (padding to 320)"));
    EXPECT_TRUE(log.contains(debug, "[AudioEncoding] Final Opus chunk #1: 320 samples -> "));
}

TEST(AudioRecorder, ChoosesTheDeviceByExactNameOrFallsBack) {
    struct Case {
        std::optional<std::string> wanted;
        bool list_fails;
        const char* opened;
        bool fallback;
    };
    // A fallback means that a name was asked for and could not be matched. The last row asks for
    // none, so it opens the same default device with the flag left false.
    const Case cases[] = {
        {"USB Mic", false, "USB Mic", false},
        {"usb mic", false, "Built-in", true},  // letter case matters
        {"Gone", false, "Built-in", true},
        {"USB Mic", true, "Built-in", true},  // devices not listable
        {std::nullopt, false, "Built-in", false},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        auto host = std::make_shared<SyntheticHost>();
        // A device whose name cannot be read stands first in the host, so the search has to pass
        // over it instead of giving up.
        auto nameless = device("");
        nameless.name_fails = true;
        host->add_device(nameless);
        host->add_device(device("Built-in"), true);
        host->add_device(device("USB Mic", 16000, 1));
        // A failed listing must not fail the start: the default device can still be opened without
        // it.
        if (c.list_fails) host->set_list_error("no listing");
        AudioRecorder recorder(config(AudioEncoding::Opus, c.wanted), host);
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(recorder.current_device_name(), c.opened);
        EXPECT_EQ(recorder.device_fallback_used(), c.fallback);
        // Rows with fallback set also have a wanted name, which makes the dereference valid. The
        // nullopt row enters neither branch.
        if (c.fallback)
            EXPECT_TRUE(log.contains(
                warn, "Selected device '" + *c.wanted + "' not found, falling back to default"));
        else if (c.wanted)
            EXPECT_TRUE(log.contains(info, "Using selected input device: " + *c.wanted));
        recorder.stop();
    }
}

TEST(AudioRecorder, StartupFailuresLeaveTheRecorderIdleAndRestartable) {
    // The three broken devices fail at successive steps of opening: reading the config, building
    // the stream, and starting it.
    auto no_config = device("mic");
    no_config.config.reset();
    no_config.config_error = "device busy";
    auto build_fails = device("mic");
    build_fails.build_error = "cannot open";
    auto play_fails = device("mic");
    play_fails.play_error = "cannot play";
    struct Case {
        std::optional<SyntheticDeviceSpec> spec;
        std::string message;
    };
    // The first row adds no default device at all. The others carry the host's own error text
    // after the recorder's prefix, or the name of the refused sample format.
    const Case cases[] = {
        {std::nullopt, "没有可用的默认输入设备"},
        {no_config, "获取输入设备配置失败: device busy"},
        {device("mic", 48000, 2, SampleFormat::I32), "不支持的音频采样格式: I32"},
        {device("mic", 48000, 2, SampleFormat::F64), "不支持的音频采样格式: F64"},
        {build_fails, "创建输入音频流失败: cannot open"},
        {play_fails, "启动输入音频流失败: cannot play"},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        auto host = std::make_shared<SyntheticHost>();
        if (c.spec) host->add_device(*c.spec, true);
        // Added without the default flag, so the first row still has no default to open.
        host->add_device(device("good"));
        AudioRecorder recorder(config(AudioEncoding::Opus), host);
        auto started = recorder.start();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.message);
        EXPECT_TRUE(log.contains(err, c.message));
        EXPECT_FALSE(recorder.is_recording());
        // That line belongs to recordings that got going; a failed start is reported by its error
        // alone.
        EXPECT_FALSE(log.contains(info, "Recording thread ended"));
        // This matters most for the play failure, where a stream had already been built and must
        // be released again.
        EXPECT_EQ(host->live_streams(), 0u);
        // A failed start does not stand in the way of the next one.
        AudioRecorder good(config(AudioEncoding::Opus, "good"), host);
        // The returned channels are destroyed at the end of this statement, so the recorder also
        // has to run and stop with nobody receiving.
        ASSERT_TRUE(good.start().ok());
        good.stop();
    }
    // A missing default after a fallback gives the same text.
    auto host = std::make_shared<SyntheticHost>();
    // The host is empty: "gone" is not found, the recorder falls back, and then there is no
    // default either.
    AudioRecorder recorder(config(AudioEncoding::Pcm16Bit, "gone"), host);
    auto started = recorder.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "没有可用的默认输入设备");
    // The flag records that the fallback was tried, and it stays set even though the start failed.
    EXPECT_TRUE(recorder.device_fallback_used());
}

// Start and stop can be called in any state: a start while recording is refused with an error, and
// a stop while idle does nothing.
TEST(AudioRecorder, RefusesASecondStartAndIgnoresStopWhenIdle) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    host->add_device(device("mic"), true);
    AudioRecorder recorder(config(AudioEncoding::Opus), host);
    // An idle stop must not even log, or "Recording stopped" would appear without a recording.
    recorder.stop();
    EXPECT_TRUE(log.lines().empty());
    auto started = recorder.start();
    ASSERT_TRUE(started.ok());
    auto again = recorder.start();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Already recording");
    // The refused start must leave the running recording as it was.
    EXPECT_TRUE(recorder.is_recording());
    recorder.stop();
    recorder.stop();
    // Two stops, one line: the second found the recorder idle.
    EXPECT_EQ(log.count(info, "Recording stopped"), 1u);
}

TEST(AudioRecorder, ALateThreadFromATimedOutStartLeavesTheNextRecordingAlone) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    auto slow = device("mic");
    // Only the first build is slow, so the second start on the same device gets its stream at
    // once.
    slow.build_delay = 300ms;
    slow.delayed_builds = 1;
    host->add_device(slow, true);
    // The first start gives up after 100 ms while its thread is still inside the 300 ms build.
    // That thread then outlives the start that made it.
    AudioRecorder recorder(config(AudioEncoding::Opus), host, RecorderTiming{100ms, 10ms});
    auto timed_out = recorder.start();
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error(), "等待音频录制器启动超时");
    EXPECT_FALSE(recorder.is_recording());

    // Called about 200 ms before the late build ends, so the old thread wakes up while this new
    // recording is running.
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error();
    // The late thread opens its stream, finds its own start abandoned and ends.
    for (int i = 0; i < 200 && log.count(info, "Recording thread ended") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // The one thread that ended is the late one; the thread of the current recording would make it
    // two.
    EXPECT_EQ(log.count(info, "Recording thread ended"), 1u);
    // One stream from each start: the late thread did finish its build and had to release the
    // result itself.
    EXPECT_EQ(host->streams_built(), 2u);
    // Leaves time for any harm done by the late thread to show before the state is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(recorder.is_recording());
    auto& s = started.value();
    auto event = next_event(s.events);
    ASSERT_TRUE(event && std::holds_alternative<RecorderStarted>(*event));
    // Timeout means open but empty. Closed, or a stray RecorderEnded, would mean that the late
    // thread had touched the channels of the new recording.
    EXPECT_EQ(s.events.recv_for(0ms).status, RecvStatus::Timeout);
    // Chunks queued earlier would prove nothing, so they are dropped first; the one received next
    // was delivered after the late thread had ended.
    while (s.chunks.try_recv()) {
    }
    EXPECT_EQ(s.chunks.recv_for(1s).status, RecvStatus::Value);
    recorder.stop();
    EXPECT_EQ(host->live_streams(), 0u);
}

// The device lookup may wait for the sound system's first probe, which on a
// busy machine takes seconds and which the host bounds itself: the start
// waits for it beyond its own time-out for the stream, and gives up only on a
// lookup that does not end within the device time-out.
TEST(AudioRecorder, TheStartWaitsForASlowDeviceLookupButNotForOneThatNeverEnds) {
    // The 400 ms lookup below lies between the two limits: longer than the 100 ms for the stream,
    // shorter than the 1 s for the device. If one limit covered both steps, the first start would
    // fail.
    RecorderTiming timing;
    timing.startup_timeout = 100ms;
    timing.device_timeout = 1s;
    {
        auto host = std::make_shared<SyntheticHost>();
        host->add_device(device("mic"), true);
        host->set_lookup_delay(400ms);
        AudioRecorder recorder(config(AudioEncoding::Opus), host, timing);
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_TRUE(recorder.is_recording());
        EXPECT_EQ(started.value().chunks.recv_for(1s).status, RecvStatus::Value);
        recorder.stop();
    }
    {
        auto host = std::make_shared<SyntheticHost>();
        host->add_device(device("mic"), true);
        // Blocks the listing until it is let go. The recorder asks for "mic" by name, so its start
        // depends on that listing.
        host->hold_listing(true);
        AudioRecorder recorder(config(AudioEncoding::Opus, "mic"), host, timing);
        const auto before = std::chrono::steady_clock::now();
        auto started = recorder.start();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "等待音频录制器启动超时");
        // A wait of at least 1 s shows that the device limit ended the start, not the 100 ms for
        // the stream, since both give the same message.
        EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);
        EXPECT_FALSE(recorder.is_recording());
        // The late thread finds its start abandoned once the listing answers.
        host->hold_listing(false);
    }
}

TEST(AudioRecorder, StreamErrorsReachTheStatusChannelAndRecordingGoesOn) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    host->add_device(device("mic"), true);
    AudioRecorder recorder(config(AudioEncoding::Pcm16Bit), host);
    auto started = recorder.start();
    ASSERT_TRUE(started.ok());
    auto& s = started.value();
    // Takes RecorderStarted off the channel, so that the next event read is the injected error.
    ASSERT_TRUE(next_event(s.events));
    host->inject_stream_error("buffer overrun");
    auto event = next_event(s.events);
    ASSERT_TRUE(event && std::holds_alternative<RecorderFailed>(*event));
    EXPECT_EQ(std::get<RecorderFailed>(*event).message, "音频流异常: buffer overrun");
    EXPECT_TRUE(log.contains(err, "音频流异常: buffer overrun"));
    // A stream error is passed on as news, not treated as the end; only the caller decides to
    // stop.
    EXPECT_TRUE(recorder.is_recording());
    // Empties the queue so that the chunk received next was delivered after the error.
    while (s.chunks.try_recv()) {
    }
    EXPECT_EQ(s.chunks.recv_for(1s).status, RecvStatus::Value);
    recorder.stop();
}

// A stream that goes quiet without an error of its own (what a sound server
// that died can leave behind) is reported once through the status channel;
// a stream that keeps delivering never is.
TEST(AudioRecorder, AStreamThatStopsDeliveringIsReportedAsAStreamError) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    auto quiet = device("quiet");
    quiet.repeat = false;  // one block, then nothing
    host->add_device(quiet, true);
    host->add_device(device("steady"));
    RecorderTiming timing;
    timing.no_data_timeout = 600ms;
    // Both devices sit on one host and are picked by name, so the two runs differ only in whether
    // blocks keep coming.
    for (const char* name : {"quiet", "steady"}) {
        SCOPED_TRACE(name);
        AudioRecorder recorder(config(AudioEncoding::Pcm16Bit, name), host, timing);
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        auto& events = started.value().events;
        std::vector<std::string> failures;
        // Long enough for several times the limit to pass.
        const auto until = std::chrono::steady_clock::now() + 2500ms;
        // Short waits keep the loop close to its end time. RecorderStarted also arrives here and
        // is passed over, since only failures are collected.
        while (std::chrono::steady_clock::now() < until) {
            auto event = events.recv_for(50ms);
            if (event.status == RecvStatus::Value &&
                std::holds_alternative<RecorderFailed>(*event.value))
                failures.push_back(std::get<RecorderFailed>(*event.value).message);
        }
        if (std::string(name) == "quiet") {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0],
                      "音频流异常: no audio from the input stream for 600 ms (sound server or "
                      "device lost)");
            EXPECT_TRUE(recorder.is_recording()) << "the recording goes on until it is stopped";
        } else {
            // The message after << is evaluated only when the check fails, so front() is never
            // called on an empty vector.
            EXPECT_TRUE(failures.empty()) << failures.front();
        }
        recorder.stop();
        EXPECT_FALSE(recorder.is_recording());
    }
}

// A stream whose release blocks is left to close on a thread of its own: stop
// returns, the channels close, and the next recording works; the stream ends
// by itself later.
TEST(AudioRecorder, AStreamThatWillNotCloseIsAbandonedNotWaitedFor) {
    CaptureLog log;
    auto host = std::make_shared<SyntheticHost>();
    auto stuck = device("stuck");
    stuck.close_delay = 3s;
    host->add_device(stuck, true);
    RecorderTiming timing;
    // The close takes 3 s, fifteen times this limit, so stop has to give up on it.
    timing.close_timeout = 200ms;
    AudioRecorder recorder(config(AudioEncoding::Opus), host, timing);
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error();
    auto& s = started.value();
    // Makes sure that the stream is running and delivering before it is stopped.
    ASSERT_EQ(s.chunks.recv_for(2s).status, RecvStatus::Value);

    const auto before = std::chrono::steady_clock::now();
    recorder.stop();
    // Well below the 3 s the close takes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
    EXPECT_TRUE(
        log.contains(warn, "Audio stream did not close within 200 ms; left to close on its own"));
    // The microphone is still held at this point, so the line that reports its release must not
    // appear.
    EXPECT_FALSE(log.contains(debug, "Audio stream dropped, microphone released"));
    // The channels have to close although the stream has not, or a reader waiting for the end
    // would hang along with the device.
    while (s.chunks.recv_for(2s).status == RecvStatus::Value) {
    }
    EXPECT_EQ(s.chunks.recv_for(0ms).status, RecvStatus::Closed);
    while (s.events.recv_for(2s).status == RecvStatus::Value) {
    }
    EXPECT_EQ(s.events.recv_for(0ms).status, RecvStatus::Closed);
    EXPECT_EQ(host->live_streams(), 1u) << "still closing on its own thread";

    // The same recorder opens the same device again while the first stream is still closing.
    auto again = recorder.start();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value().chunks.recv_for(2s).status, RecvStatus::Value);
    // Waits up to 10 s for the 3 s close. The count goes from two to one, and the stream left is
    // that of the current recording.
    for (int i = 0; i < 1000 && host->live_streams() > 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(host->live_streams(), 1u) << "the abandoned stream ended by itself";
}

TEST(AudioRecorder, ReleasingARecordingRecorderStopsIt) {
    auto host = std::make_shared<SyntheticHost>();
    host->add_device(device("mic"), true);
    // Declared outside the block so that the channels outlive the recorder and can be read after
    // its destructor has run.
    std::optional<AudioRecorder::Started> started;
    {
        AudioRecorder recorder(config(AudioEncoding::Opus), host);
        auto s = recorder.start();
        ASSERT_TRUE(s.ok());
        started.emplace(std::move(s).value());
    }
    // Nothing called stop: the destructor must end the recording and release the stream before it
    // returns.
    EXPECT_EQ(host->live_streams(), 0u);
    while (started->chunks.recv_for(1s).status == RecvStatus::Value) {
    }
    EXPECT_EQ(started->chunks.recv_for(0ms).status, RecvStatus::Closed);
}

TEST(AudioRecorder, ListsInputDevicesDefaultFirstThenByNameIgnoringCase) {
    auto host = std::make_shared<SyntheticHost>();
    // Cannot be shown or selected without a name, so it has to be missing from the result.
    auto nameless = device("");
    nameless.name_fails = true;
    // Added out of order on purpose. "Zed" would sort last but is the default; "alp" must come
    // before "Alpha", while a plain byte comparison would put the capital first.
    for (const char* name : {"beta", "Alpha", "Zed", "alp"})
        host->add_device(device(name), std::string(name) == "Zed");
    host->add_device(nameless);
    auto list = AudioRecorder::list_input_devices(*host);
    ASSERT_TRUE(list.ok());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& d : list.value()) got.emplace_back(d.name, d.is_default);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"Zed", true}, {"alp", false}, {"Alpha", false}, {"beta", false}}));
    // The dump is compared as text, so the order of the keys, name before is_default, is fixed
    // too.
    EXPECT_EQ(to_json(list.value()[0]).dump(), R"({"name":"Zed","is_default":true})");

    auto no_default = std::make_shared<SyntheticHost>();
    no_default.get()->add_device(device("b"));
    no_default->add_device(device("A"));
    auto plain = AudioRecorder::list_input_devices(*no_default);
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(plain.value().size(), 2u);
    EXPECT_EQ(plain.value()[0].name, "A");
    // Without a default the list is purely sorted by name, and no entry is marked in its place.
    EXPECT_FALSE(plain.value()[0].is_default || plain.value()[1].is_default);

    CaptureLog log;
    // Unlike a start, which falls back to the default device, the listing has nothing to offer
    // here and hands the host's error to the caller.
    no_default->set_list_error("backend gone");
    auto failed = AudioRecorder::list_input_devices(*no_default);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "backend gone");
    EXPECT_TRUE(log.contains(err, "Failed to enumerate input devices: backend gone"));
}

}  // namespace
}  // namespace orvane::audio
