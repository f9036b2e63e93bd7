// The hand-off from the recorder's blocking chunk channel to a bounded async
// channel for the forwarding task. A pipeline thread moves the chunks and
// drops (and counts) those that find the channel full, so a slow connection
// never makes the capture side wait.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/encoded_chunk.hpp"
#include "core/runtime/blocking_channel.hpp"
#include "core/runtime/channel.hpp"

namespace orvane::infra::audio {

using AudioBytes = std::vector<std::uint8_t>;

struct PipelineOptions {
    // At most one "pipeline full" warning per interval, none in the first one.
    std::chrono::milliseconds warn_interval{1000};
};

struct Pipeline {
    core::runtime::Receiver<AudioBytes> chunks;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames;
};

// Starts the pipeline thread (detached; it ends when the chunk channel
// closes). `capacity` must be at least 1 (std::invalid_argument otherwise).
Pipeline start_audio_pipeline(const boost::asio::any_io_executor& executor,
                              core::runtime::BlockingReceiver<orvane::audio::EncodedChunk> chunk_rx,
                              std::size_t capacity, PipelineOptions options = {});

// The thread body; returns when the chunk channel is closed.
void pipeline_forwarder(core::runtime::BlockingReceiver<orvane::audio::EncodedChunk> chunk_rx,
                        core::runtime::Sender<AudioBytes> tx,
                        std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames,
                        PipelineOptions options);

}  // namespace orvane::infra::audio
