#include "infra/audio/pipeline.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace orvane::infra::audio {
namespace {

using core::logging::CaptureLog;
using orvane::audio::EncodedChunk;
using namespace std::chrono_literals;

TEST(AudioPipeline, AStalledConsumerCausesCountedDropsAndThrottledWarnings) {
    CaptureLog log;
    core::runtime::Runtime runtime(1);
    auto [chunk_tx, chunk_rx] = core::runtime::make_blocking_channel<EncodedChunk>();
    const auto started = std::chrono::steady_clock::now();
    auto pipeline =
        start_audio_pipeline(runtime.executor(), std::move(chunk_rx), 4, PipelineOptions{100ms});

    // Nobody receives: 4 chunks fit and the rest are dropped. The pipeline
    // thread may run late on a loaded machine and drop the first batch in one
    // burst inside its first interval: those drops are counted, not logged.
    // The second batch comes after a whole interval without a drop, so its
    // first drop is logged, with the total so far.
    const auto send = [&](std::uint8_t from, std::uint8_t to) {
        for (std::uint8_t i = from; i < to; ++i) ASSERT_TRUE(chunk_tx.send(EncodedChunk{{i}, i}));
    };
    const auto dropped_reach = [&](std::uint64_t n) {
        for (int spin = 0; pipeline.dropped_frames->load() < n && spin < 2000; ++spin)
            std::this_thread::sleep_for(5ms);
        return pipeline.dropped_frames->load() == n;
    };
    send(0, 30);
    ASSERT_TRUE(dropped_reach(26));
    std::this_thread::sleep_for(150ms);
    send(30, 60);
    ASSERT_TRUE(dropped_reach(56));
    { auto closing = std::move(chunk_tx); }

    // The thread ends on the closed chunk channel; the buffered chunks remain.
    for (std::uint8_t i = 0; i < 4; ++i) {
        auto got = pipeline.chunks.try_recv();
        for (int spin = 0; !got && spin < 200; ++spin) {
            std::this_thread::sleep_for(5ms);
            got = pipeline.chunks.try_recv();
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, AudioBytes{i});
    }
    EXPECT_EQ(pipeline.dropped_frames->load(), 56u);

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto warnings =
        log.count(spdlog::level::warn, "Audio pipeline full, dropping frame. total_dropped=");
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, std::size_t(elapsed / 100ms) + 1);
    // The drops of the first interval are counted, not logged: the first
    // warning already reports more than the first drop.
    for (const auto& line : log.lines()) {
        const std::string prefix = "Audio pipeline full, dropping frame. total_dropped=";
        if (line.message.rfind(prefix, 0) != 0) continue;
        EXPECT_GT(std::stoi(line.message.substr(prefix.size())), 1);
        EXPECT_EQ(line.target, "orvane::infra::audio::pipeline");
        break;
    }
}

TEST(AudioPipeline, ChunksForAGoneForwarderAreCounted) {
    core::runtime::Runtime runtime(1);
    auto [chunk_tx, chunk_rx] = core::runtime::make_blocking_channel<EncodedChunk>();
    auto pipeline = start_audio_pipeline(runtime.executor(), std::move(chunk_rx), 32);
    { auto gone = std::move(pipeline.chunks); }
    for (std::uint8_t i = 0; i < 5; ++i) chunk_tx.send(EncodedChunk{{i}, i});
    for (int spin = 0; pipeline.dropped_frames->load() < 5 && spin < 200; ++spin)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pipeline.dropped_frames->load(), 5u);
}

TEST(AudioPipeline, CapacityMustBeAtLeastOne) {
    core::runtime::Runtime runtime(1);
    auto [chunk_tx, chunk_rx] = core::runtime::make_blocking_channel<EncodedChunk>();
    EXPECT_THROW(start_audio_pipeline(runtime.executor(), std::move(chunk_rx), 0),
                 std::invalid_argument);
}

}  // namespace
}  // namespace orvane::infra::audio
