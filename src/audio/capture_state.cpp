/*
 * Turns captured audio blocks into numbered chunks for the sink. A block is mixed to mono,
 * resampled if needed, then either sent at once as PCM or gathered in the sample buffer until
 * whole Opus frames can be encoded. Both paths draw their indexes from the shared chunk counter.
 * At the end of a recording, `flush_final` encodes what is left in the buffer, which the PCM path
 * never fills.
 */
#include "audio/capture_state.hpp"

#include "audio/recorder_log.hpp"
#include "audio/sample_conversion.hpp"

namespace orvane::audio {

void on_input_block(const platform::SampleBlock& block, CaptureState& state) {
    // Blocks that arrive while the flag is clear are dropped before any conversion.
    if (!state.is_recording->load()) return;
    std::vector<std::int16_t> mono = block_to_mono(block, state.channels);
    process_input_samples(mono, state);
}

namespace {

void encode_frames(std::span<const std::int16_t> samples, CaptureState& state) {
    const auto& log = recorder_log();
    // Held until the function returns, also while `send_chunk` runs, so the sink must not lock
    // this buffer again. The encoder's mutex is taken inside it, the same order as in
    // `flush_final`.
    std::lock_guard buffer_lock(state.sample_buffer->mutex);
    std::vector<std::int16_t>& buffer = state.sample_buffer->samples;
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    const std::size_t total = buffer.size();
    std::size_t encoded = 0;
    std::size_t consumed = 0;
    // With a frame_size of 960 and 2000 samples gathered, two frames are taken and 80 samples wait
    // for the next block. The frame size must be above zero for the loop to end.
    while (buffer.size() - consumed >= state.frame_size) {
        std::span<const std::int16_t> frame(buffer.data() + consumed, state.frame_size);
        // Advanced before the checks, so a frame that cannot be encoded is dropped instead of
        // being tried forever.
        consumed += state.frame_size;
        if (!state.encoder) {
            log->error("[AudioEncoding] Opus encoder is None but encoding is set to Opus!");
            continue;
        }
        std::lock_guard encoder_lock(state.encoder->mutex);
        auto packet = state.encoder->encoder->encode(frame, 4000);
        if (!packet.ok()) {
            log->error("[AudioEncoding] Opus encoding error: {}", packet.error());
            continue;
        }
        // Taken only after a successful encode, so a failed frame leaves no gap in the numbering.
        const std::uint32_t index = state.chunk_counter->fetch_add(1);
        const std::size_t bytes = packet.value().size();
        log->debug(
            "[AudioEncoding] Opus chunk #{}: {} samples -> {} bytes (compression ratio: {:.1f}%)",
            index, state.frame_size, bytes,
            static_cast<double>(bytes) / static_cast<double>(state.frame_size * 2) * 100.0);
        state.send_chunk(EncodedChunk{std::move(packet).value(), index});
        ++encoded;
    }
    // Erased once after the loop, since `frame` points into the buffer.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (encoded > 0)
        log->debug("[AudioEncoding] Buffer: {} samples in, {} frames encoded, {} samples remaining",
                   total, encoded, buffer.size());
}

void send_pcm(std::span<const std::int16_t> samples, CaptureState& state) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first, whatever the machine's byte order: -2 becomes 0xFFFE and is sent as FE
        // FF.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const std::uint32_t index = state.chunk_counter->fetch_add(1);
    recorder_log()->debug("[AudioEncoding] PCM chunk #{}: {} samples -> {} bytes", index,
                          samples.size(), bytes.size());
    state.send_chunk(EncodedChunk{std::move(bytes), index});
}

}  // namespace

void process_input_samples(std::span<const std::int16_t> mono, CaptureState& state) {
    // Declared outside the branch because `samples` may point into it until the chunk is sent.
    std::vector<std::int16_t> resampled;
    std::span<const std::int16_t> samples = mono;
    if (state.needs_resample) {
        resampled = resample_block(mono, state.resample_ratio);
        samples = resampled;
    }
    if (state.encoding == AudioEncoding::Opus)
        encode_frames(samples, state);
    else
        send_pcm(samples, state);
}

void flush_final(SampleBuffer& buffer, SharedEncoder* encoder, std::atomic<std::uint32_t>& counter,
                 std::size_t frame_size, const ChunkSink& send_chunk) {
    std::lock_guard buffer_lock(buffer.mutex);
    if (buffer.samples.empty()) return;
    const auto& log = recorder_log();
    log->debug("[AudioEncoding] Flushing {} remaining samples (padding to {})",
               buffer.samples.size(), frame_size);
    // Silence fills the last frame: 300 samples left with a frame_size of 960 gain 660 zeros.
    if (buffer.samples.size() < frame_size) buffer.samples.resize(frame_size, 0);
    if (!encoder) return;
    std::lock_guard encoder_lock(encoder->mutex);
    auto packet = encoder->encoder->encode(buffer.samples, 4000);
    // Cleared before the result is checked, so a failed encode drops the remainder and the next
    // recording does not start with it.
    buffer.samples.clear();
    if (!packet.ok()) return;
    const std::uint32_t index = counter.fetch_add(1);
    log->debug("[AudioEncoding] Final Opus chunk #{}: {} samples -> {} bytes (flushed)", index,
               frame_size, packet.value().size());
    send_chunk(EncodedChunk{std::move(packet).value(), index});
}

}  // namespace orvane::audio
