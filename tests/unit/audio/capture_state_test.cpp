/*
 * Feeds blocks of samples to the capture callback and checks the chunks that come out, as Opus
 * packets or 16-bit PCM. Finished chunks return through the send_chunk callback, which the fixture
 * points at a vector. With Opus, samples gather in a buffer until a frame of 320 is full, and a
 * final flush sends what is left; PCM bypasses that buffer and sends one chunk per block. Several
 * tests also check the debug log, so a change to its wording breaks them.
 */
#include "audio/capture_state.hpp"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>

#include "core/logging/capture.hpp"

namespace orvane::audio {
namespace {

using core::logging::CaptureLog;
using spdlog::level::debug;

// A 440 Hz sine at 16 kHz with a peak of 8000. The offset continues the phase from block to block:
// tone(160, 160) starts where tone(160) ended.
std::vector<std::int16_t> tone(std::size_t n, std::size_t offset = 0) {
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>(8000 *
                                         std::sin(2 * M_PI * 440.0 * double(i + offset) / 16000.0));
    return v;
}

struct Fixture {
    std::vector<EncodedChunk> chunks;
    CaptureState state;
    explicit Fixture(AudioEncoding encoding, std::uint32_t device_rate = 16000,
                     std::uint16_t channels = 1) {
        // The callback captures this, so a fixture must stay where it was built; a copy would
        // still append to the first one's chunks.
        state.send_chunk = [this](EncodedChunk c) { chunks.push_back(std::move(c)); };
        state.is_recording = std::make_shared<std::atomic<bool>>(true);
        state.resample_ratio = device_rate / 16000.0;
        state.needs_resample = needs_resample_for(device_rate);
        state.channels = channels;
        state.encoding = encoding;
        if (encoding == AudioEncoding::Opus) {
            state.encoder = std::make_shared<SharedEncoder>();
            auto created = OpusFrameEncoder::create(16000);
            EXPECT_TRUE(created.ok());
            state.encoder->encoder = std::move(created).value();
            EXPECT_TRUE(state.encoder->encoder->set_bitrate(24000).ok());
        }
    }
    // Rates within one percent of 16 kHz count as equal: 16100 gives 1.00625 and is left alone,
    // 48000 gives 3.0 and is resampled.
    static bool needs_resample_for(std::uint32_t rate) {
        double r = rate / 16000.0;
        return r < 0.99 || r > 1.01;
    }
    void feed(const std::vector<std::int16_t>& block) {
        on_input_block(platform::SampleBlock{std::span<const std::int16_t>(block)}, state);
    }
    // Uses the same buffer and chunk counter as feed, so the index of a flushed chunk follows on
    // from the earlier ones.
    void flush() {
        flush_final(*state.sample_buffer, state.encoder.get(), *state.chunk_counter,
                    state.frame_size, state.send_chunk);
    }
};

TEST(CaptureState, OpusFramesAreCutFromTheSampleBuffer) {
    CaptureLog log;
    Fixture f(AudioEncoding::Opus);
    // 160-sample blocks from a 16 kHz device: one packet every second block.
    for (int i = 0; i < 4; ++i) {
        f.feed(tone(160, 160 * i));
        // The expected counts are 0, 1, 1 and 2: a frame needs 320 samples, which is two blocks.
        EXPECT_EQ(f.chunks.size(), std::size_t((i + 1) / 2)) << i;
    }
    EXPECT_TRUE(f.state.sample_buffer->samples.empty());

    Fixture g(AudioEncoding::Opus);
    g.feed(tone(640));
    ASSERT_EQ(g.chunks.size(), 2u);
    EXPECT_EQ(g.chunks[0].index, 0u);
    EXPECT_EQ(g.chunks[1].index, 1u);
    EXPECT_TRUE(log.contains(
        debug, "[AudioEncoding] Buffer: 640 samples in, 2 frames encoded, 0 samples remaining"));
    EXPECT_TRUE(log.contains(debug, "[AudioEncoding] Opus chunk #1: 320 samples -> "));
    for (const auto& c : g.chunks) {
        EXPECT_FALSE(c.data.empty());
        EXPECT_LE(c.data.size(), 4000u);
    }
}

TEST(CaptureState, FlushPadsTheLastFrameWithSilence) {
    CaptureLog log;
    Fixture f(AudioEncoding::Opus);
    f.feed(tone(420));  // one frame out, 100 samples left
    ASSERT_EQ(f.chunks.size(), 1u);
    ASSERT_EQ(f.state.sample_buffer->samples.size(), 100u);
    f.flush();
    ASSERT_EQ(f.chunks.size(), 2u);
    EXPECT_EQ(f.chunks[1].index, 1u);
    EXPECT_TRUE(
        log.contains(debug, "[AudioEncoding] Flushing 100 remaining samples (padding to 320)"));
    EXPECT_TRUE(log.contains(debug, "[AudioEncoding] Final Opus chunk #1: 320 samples -> "));

    // The last packet decodes to 320 samples: the 100 left plus silence.
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
    std::int16_t out[320];
    EXPECT_EQ(opus_decode(dec, f.chunks[1].data.data(), int(f.chunks[1].data.size()), out, 320, 0),
              320);
    opus_decoder_destroy(dec);

    // An empty buffer flushes nothing.
    f.flush();
    // The first flush emptied the buffer, so a second one must not send the same samples again.
    EXPECT_EQ(f.chunks.size(), 2u);
    Fixture empty(AudioEncoding::Opus);
    empty.flush();
    EXPECT_TRUE(empty.chunks.empty());
    EXPECT_EQ(log.count(debug, "Flushing"), 1u);
}

TEST(CaptureState, PcmSendsEachBlockLittleEndian) {
    CaptureLog log;
    Fixture f(AudioEncoding::Pcm16Bit, 48000);
    // A 10 ms block at 48 kHz: 480 samples in, 160 out, 320 bytes.
    std::vector<std::int16_t> block(480);
    // Every third sample carries a distinct value and the rest are zero. The output therefore
    // shows which inputs were kept: output i must be input 3 * i, and averaging neighbours would
    // give smaller values.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(i % 3 == 0 ? -2 - int(i) : 0);
    f.feed(block);
    ASSERT_EQ(f.chunks.size(), 1u);
    const auto& bytes = f.chunks[0].data;
    ASSERT_EQ(bytes.size(), 320u);
    for (std::size_t i = 0; i < 160; ++i) {
        // Worked example: for i = 1 the value is -5, or 0xFFFB as unsigned, so the bytes are 0xFB
        // and then 0xFF.
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(-2 - int(3 * i)));
        EXPECT_EQ(bytes[2 * i], v & 0xff) << i;
        EXPECT_EQ(bytes[2 * i + 1], v >> 8) << i;
    }
    EXPECT_TRUE(log.contains(debug, "[AudioEncoding] PCM chunk #0: 160 samples -> 320 bytes"));

    // An empty block still sends a chunk, without data, and uses up an index.
    f.feed({});
    ASSERT_EQ(f.chunks.size(), 2u);
    EXPECT_TRUE(f.chunks[1].data.empty());
    EXPECT_EQ(f.chunks[1].index, 1u);
    // PCM never uses the sample buffer, so there is nothing to flush.
    EXPECT_TRUE(f.state.sample_buffer->samples.empty());
}

TEST(CaptureState, BlocksAfterStopProduceNothing) {
    for (auto encoding : {AudioEncoding::Opus, AudioEncoding::Pcm16Bit}) {
        Fixture f(encoding);
        f.state.is_recording->store(false);
        // 640 samples would make two Opus frames. The buffer must stay empty too, or a later flush
        // would send sound from after the stop.
        f.feed(tone(640));
        EXPECT_TRUE(f.chunks.empty());
        EXPECT_TRUE(f.state.sample_buffer->samples.empty());
    }
}

TEST(CaptureState, OpusPacketsCarryTheSignal) {
    Fixture f(AudioEncoding::Opus, 48000, 2);
    // 1 s of a 440 Hz tone at 48 kHz stereo in 10 ms blocks.
    std::vector<std::int16_t> source;
    for (int b = 0; b < 100; ++b) {
        // 480 samples for each of two channels, interleaved. Both channels get the same value, so
        // mixing them by averaging or by picking one gives the same tone.
        std::vector<std::int16_t> block(960);
        for (int i = 0; i < 480; ++i) {
            auto v = static_cast<std::int16_t>(
                8000 * std::sin(2 * M_PI * 440.0 * (b * 480 + i) / 48000.0));
            block[2 * i] = block[2 * i + 1] = v;
        }
        f.feed(block);
    }
    // 100 blocks of 480 samples make 16000 at 16 kHz, exactly 50 frames of 320, so no flush is
    // needed.
    ASSERT_EQ(f.chunks.size(), 50u);
    int err = 0;
    // One decoder takes the packets in order, because Opus carries state from one frame to the
    // next.
    OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
    std::vector<std::int16_t> decoded;
    for (const auto& c : f.chunks) {
        std::int16_t out[320];
        int n = opus_decode(dec, c.data.data(), int(c.data.size()), out, 320, 0);
        ASSERT_EQ(n, 320);
        decoded.insert(decoded.end(), out, out + n);
    }
    opus_decoder_destroy(dec);
    const auto expected = tone(16000);
    double best = 0;
    // The codec delays the signal, so the decoded sound is compared at shifts of 0 to 399 samples
    // and the best match counts. The score is a normalized correlation: 1 means the same shape,
    // whatever the loudness. The small constant avoids dividing by zero on silence.
    for (int lag = 0; lag < 400; ++lag) {
        double num = 0, a = 0, b = 0;
        // Both signals hold 16000 samples, so this bound keeps both indexes in range.
        for (std::size_t i = 0; i + lag < decoded.size(); ++i) {
            num += double(expected[i]) * decoded[i + lag];
            a += double(expected[i]) * expected[i];
            b += double(decoded[i + lag]) * decoded[i + lag];
        }
        best = std::max(best, num / std::sqrt(a * b + 1e-9));
    }
    EXPECT_GT(best, 0.9);
}

}  // namespace
}  // namespace orvane::audio
