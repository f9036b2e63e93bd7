// Start/stop cycles of the whole capture path (recorder, pipeline thread,
// forwarding task) behind the synthetic capture host: nothing may be left
// behind, neither threads nor file descriptors.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "audio/recorder.hpp"
#include "core/runtime/runtime.hpp"
#include "infra/audio/forwarder.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"

namespace orvane::infra::audio {
namespace {

using namespace std::chrono_literals;
using orvane::audio::AudioRecorder;

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir);
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

// Threads end shortly after they are told to; wait for the count to settle.
bool settles_to(const char* dir, std::size_t expected) {
    for (int i = 0; i < 400; ++i) {
        if (entries(dir) <= expected) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(CaptureCycles, AThousandStartStopCyclesLeaveNoThreadsOrDescriptors) {
    core::runtime::Runtime runtime(2);
    auto host = std::make_shared<platform::headless::SyntheticHost>();
    platform::headless::SyntheticDeviceSpec spec;
    spec.name = "synthetic";
    spec.config = platform::InputConfig{2, 48000, std::nullopt, platform::SampleFormat::I16};
    spec.blocks = {std::vector<std::int16_t>(960, 1200)};
    spec.repeat = true;
    spec.interval = 200us;
    host->add_device(spec, true);

    std::atomic<std::uint64_t> sent{0};
    ForwardingTarget target;
    target.current_client = [&sent]() -> boost::asio::awaitable<std::optional<SendAudio>> {
        co_return SendAudio([&sent](AudioBytes) -> boost::asio::awaitable<bool> {
            sent.fetch_add(1);
            co_return true;
        });
    };
    target.fail_session = [](std::string) -> boost::asio::awaitable<void> { co_return; };
    ForwarderOptions options;
    options.warmup = 0ms;

    auto cycle = [&](AudioRecorder& recorder) {
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        auto pipeline =
            start_audio_pipeline(runtime.executor(), std::move(started.value().chunks), 32);
        auto [signal, done] = make_forwarding_done();
        std::promise<void> finished;
        core::runtime::spawn(
            runtime.executor(),
            [rx = std::move(pipeline.chunks), dropped = pipeline.dropped_frames, target,
             signal = std::move(signal), options]() mutable -> boost::asio::awaitable<void> {
                co_await forward_audio(std::move(rx), dropped, target, std::move(signal), options);
            });
        auto events = std::move(started.value().events);
        recorder.stop();
        core::runtime::spawn(runtime.executor(),
                             [&finished, &done]() -> boost::asio::awaitable<void> {
                                 // Drained is what counts, not how fast: a busy machine may keep
                                 // these threads off the processor for seconds.
                                 bool drained = co_await done.wait_for(10s);
                                 EXPECT_TRUE(drained);
                                 finished.set_value();
                             });
        finished.get_future().wait();
        // The recorder watch's channel ends too.
        while (events.recv_for(1s).status == core::runtime::RecvStatus::Value) {
        }
    };

    AudioRecorder recorder(orvane::audio::RecorderConfig{}, host);
    cycle(recorder);  // first use creates the logger and runtime state
    // A wait that finds the forwarder already ended starts no timer, so the
    // runtime's timer descriptor may not exist yet: make it part of the start.
    std::promise<void> slept;
    core::runtime::spawn(runtime.executor(), [&slept]() -> boost::asio::awaitable<void> {
        co_await core::runtime::sleep_for(1ms);
        slept.set_value();
    });
    slept.get_future().wait();
    ASSERT_TRUE(settles_to("/proc/self/task", entries("/proc/self/task")));
    const std::size_t threads = entries("/proc/self/task");
    const std::size_t fds = entries("/proc/self/fd");

    for (int i = 0; i < 1000; ++i) {
        cycle(recorder);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(settles_to("/proc/self/task", threads))
        << entries("/proc/self/task") << " threads, was " << threads;
    EXPECT_TRUE(settles_to("/proc/self/fd", fds))
        << entries("/proc/self/fd") << " descriptors, was " << fds;
    EXPECT_EQ(host->live_streams(), 0u);
    EXPECT_GT(sent.load(), 0u);
}

}  // namespace
}  // namespace orvane::infra::audio
