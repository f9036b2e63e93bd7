// What the input callback of one capture stream works with, and the steps it
// runs for every block: conversion to mono, decimation, and Opus framing or
// PCM blocks. The final flush runs on the recording thread at stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/audio_encoding.hpp"
#include "audio/encoded_chunk.hpp"
#include "audio/opus_encoder.hpp"
#include "platform/audio_capture.hpp"

namespace orvane::audio {

// Samples waiting for a whole Opus frame (at most frame_size - 1 between blocks).
struct SampleBuffer {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
};

struct SharedEncoder {
    std::mutex mutex;
    std::unique_ptr<OpusFrameEncoder> encoder;
};

// Hands a chunk to the chunk channel; never waits (the channel is unbounded)
// and silently drops the chunk when the receiver is gone.
using ChunkSink = std::function<void(EncodedChunk)>;

struct CaptureState {
    ChunkSink send_chunk;
    std::shared_ptr<std::atomic<bool>> is_recording;
    std::shared_ptr<SampleBuffer> sample_buffer = std::make_shared<SampleBuffer>();
    std::shared_ptr<std::atomic<std::uint32_t>> chunk_counter =
        std::make_shared<std::atomic<std::uint32_t>>(0);
    double resample_ratio = 1.0;
    std::size_t frame_size = 320;
    // Present only with Opus.
    std::shared_ptr<SharedEncoder> encoder;
    std::uint16_t channels = 1;
    bool needs_resample = false;
    AudioEncoding encoding = AudioEncoding::Opus;
};

// The input callback: drops the block while not recording, otherwise converts
// it to mono and processes it.
void on_input_block(const platform::SampleBlock& block, CaptureState& state);

// One mono block: decimate when needed, then Opus frames or one PCM chunk.
void process_input_samples(std::span<const std::int16_t> mono, CaptureState& state);

// Opus only: the samples left in the buffer, padded with silence to one frame,
// as a last packet. Nothing when the buffer is empty.
void flush_final(SampleBuffer& buffer, SharedEncoder* encoder, std::atomic<std::uint32_t>& counter,
                 std::size_t frame_size, const ChunkSink& send_chunk);

}  // namespace orvane::audio
