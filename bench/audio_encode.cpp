// What the capture callback costs: conversion (48 kHz stereo -> 16 kHz mono)
// plus Opus encoding per second of input, against libopus alone on the same
// second already at 16 kHz mono (the floor). The ratio of the two is the
// figure to watch (goal: at most 1.15). A third benchmark records in real
// time and reports the CPU share of the recorder's threads.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "audio/capture_state.hpp"
#include "audio/recorder.hpp"
#include "audio/sample_conversion.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"

namespace {

using namespace orvane;

// A voice-like test signal: a few harmonics under a syllable-rate envelope.
double voice(double t) {
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
    double v = 0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * M_PI * 180.0 * h * t) / h;
    return 6000.0 * envelope * v;
}

std::vector<std::int16_t> stereo_48k_second() {
    std::vector<std::int16_t> s(48000 * 2);
    for (int i = 0; i < 48000; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(voice(i / 48000.0));
    return s;
}

std::vector<std::int16_t> mono_16k_second() {
    std::vector<std::int16_t> s(16000);
    for (int i = 0; i < 16000; ++i) s[i] = static_cast<std::int16_t>(voice(i / 16000.0));
    return s;
}

std::unique_ptr<audio::OpusFrameEncoder> encoder() {
    auto e = audio::OpusFrameEncoder::create(16000);
    (void)e.value()->set_bitrate(24000);
    return std::move(e).value();
}

// One iteration = one second of 48 kHz stereo in 10 ms device blocks.
void BM_ConvertAndEncode48kStereo(benchmark::State& state) {
    const auto input = stereo_48k_second();
    audio::CaptureState capture;
    std::size_t bytes = 0;
    capture.send_chunk = [&bytes](audio::EncodedChunk c) { bytes += c.data.size(); };
    capture.is_recording = std::make_shared<std::atomic<bool>>(true);
    capture.resample_ratio = 3.0;
    capture.needs_resample = true;
    capture.channels = 2;
    capture.encoding = audio::AudioEncoding::Opus;
    capture.encoder = std::make_shared<audio::SharedEncoder>();
    capture.encoder->encoder = encoder();
    for (auto _ : state) {
        for (std::size_t off = 0; off < input.size(); off += 960)
            audio::on_input_block(
                platform::SampleBlock{std::span<const std::int16_t>(input.data() + off, 960)},
                capture);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetLabel("per second of input");
}
BENCHMARK(BM_ConvertAndEncode48kStereo)->Unit(benchmark::kMicrosecond);

// The floor: libopus on the equivalent 16 kHz mono second, 50 frames.
void BM_OpusOnly16kMono(benchmark::State& state) {
    const auto input = mono_16k_second();
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(24000));
    unsigned char packet[4000];
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t off = 0; off < input.size(); off += 320)
            bytes += static_cast<std::size_t>(
                opus_encode(enc, input.data() + off, 320, packet, sizeof packet));
    }
    benchmark::DoNotOptimize(bytes);
    opus_encoder_destroy(enc);
    state.SetLabel("per second of input");
}
BENCHMARK(BM_OpusOnly16kMono)->Unit(benchmark::kMicrosecond);

// Conversion alone (downmix and decimation), for the breakdown.
void BM_ConversionOnly48kStereo(benchmark::State& state) {
    const auto input = stereo_48k_second();
    for (auto _ : state) {
        for (std::size_t off = 0; off < input.size(); off += 960) {
            auto mono =
                audio::block_to_mono(std::span<const std::int16_t>(input.data() + off, 960), 2);
            auto out = audio::resample_block(mono, 3.0);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetLabel("per second of input");
}
BENCHMARK(BM_ConversionOnly48kStereo)->Unit(benchmark::kMicrosecond);

std::set<int> thread_ids() {
    std::set<int> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(e.path().filename()));
    return ids;
}

// Nanoseconds the thread has run (first field of schedstat).
double cpu_ns(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns;
}

// Records in real time (the PortAudio default device when PULSE_SERVER is
// set, else a synthetic 48 kHz stereo source paced at 10 ms) and reports the
// CPU share of one core used by each thread the recording started: the
// recorder thread, which only polls for stop, and the capture thread that
// runs conversion and encoding (plus the sound server client's threads).
void BM_RecorderThreadCpuShare(benchmark::State& state) {
    const bool real = std::getenv("PULSE_SERVER") != nullptr;
    std::shared_ptr<platform::AudioHost> host;
    if (real) {
        host = platform::linux::make_portaudio_host();
    } else {
        auto synthetic = std::make_shared<platform::headless::SyntheticHost>();
        platform::headless::SyntheticDeviceSpec spec;
        spec.name = "synthetic";
        spec.config = platform::InputConfig{2, 48000, std::nullopt, platform::SampleFormat::I16};
        const auto second = stereo_48k_second();
        for (std::size_t off = 0; off < second.size(); off += 960)
            spec.blocks.push_back(
                std::vector<std::int16_t>(second.begin() + off, second.begin() + off + 960));
        spec.repeat = true;
        spec.interval = std::chrono::microseconds(10000);
        synthetic->add_device(spec, true);
        host = synthetic;
    }
    double recorder_share = 0, capture_share = 0;
    for (auto _ : state) {
        audio::AudioRecorder recorder(audio::RecorderConfig{}, host);
        const auto before = thread_ids();
        auto started = recorder.start();
        if (!started.ok()) {
            state.SkipWithError(started.error().c_str());
            return;
        }
        std::vector<int> fresh;
        for (int id : thread_ids())
            if (!before.count(id)) fresh.push_back(id);
        std::vector<double> start_ns;
        for (int id : fresh) start_ns.push_back(cpu_ns(id));
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(3);
        std::size_t chunks = 0;
        while (std::chrono::steady_clock::now() < end)
            if (started.value().chunks.recv_for(std::chrono::milliseconds(50)).status ==
                core::runtime::RecvStatus::Value)
                ++chunks;
        const double wall_ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        recorder_share = fresh.empty() ? 0 : (cpu_ns(fresh[0]) - start_ns[0]) / wall_ns * 100;
        capture_share = 0;
        for (std::size_t i = 1; i < fresh.size(); ++i)
            capture_share += (cpu_ns(fresh[i]) - start_ns[i]) / wall_ns * 100;
        recorder.stop();
        state.counters["chunks"] = static_cast<double>(chunks);
        state.counters["threads"] = static_cast<double>(fresh.size());
    }
    state.counters["recorder_thread_pct"] = recorder_share;
    state.counters["capture_threads_pct"] = capture_share;
    state.SetLabel(real ? "PortAudio default device" : "synthetic 48 kHz stereo");
}
BENCHMARK(BM_RecorderThreadCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
