/*
 * Bridges a blocking channel to an async one. The start function creates the bounded channel and a
 * shared drop counter, then gives the sending end to a detached thread that loops until its source
 * closes. The returned Pipeline holds the receiving end and the same counter, so a consumer can
 * read the losses while the thread is still adding to them.
 */
#include "infra/audio/pipeline.hpp"

#include <stdexcept>
#include <thread>

#include "core/logging/logging.hpp"

namespace orvane::infra::audio {

Pipeline start_audio_pipeline(const boost::asio::any_io_executor& executor,
                              core::runtime::BlockingReceiver<orvane::audio::EncodedChunk> chunk_rx,
                              std::size_t capacity, PipelineOptions options) {
    if (capacity < 1) throw std::invalid_argument("audio pipeline capacity must be at least 1");
    auto [tx, rx] = core::runtime::make_channel<AudioBytes>(executor, capacity);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::thread([chunk_rx = std::move(chunk_rx), tx = std::move(tx), dropped, options]() mutable {
        pipeline_forwarder(std::move(chunk_rx), std::move(tx), std::move(dropped), options);
    }).detach();
    return Pipeline{std::move(rx), std::move(dropped)};
}

void pipeline_forwarder(core::runtime::BlockingReceiver<orvane::audio::EncodedChunk> chunk_rx,
                        core::runtime::Sender<AudioBytes> tx,
                        std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames,
                        PipelineOptions options) {
    static const auto log = core::logging::logger("orvane::infra::audio::pipeline");
    auto last_warning = std::chrono::steady_clock::now();
    while (auto chunk = chunk_rx.recv()) {
        // Any result but Sent counts as a drop, and it is the new chunk that is lost, not one
        // already queued.
        if (tx.try_send(std::move(chunk->data)) == core::runtime::TrySend::Sent) continue;
        // fetch_add returns the old value, so the first drop gives 1.
        const std::uint64_t total = dropped_frames->fetch_add(1) + 1;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_warning >= options.warn_interval) {
            log->warn("Audio pipeline full, dropping frame. total_dropped={}", total);
            last_warning = now;
        }
    }
}

}  // namespace orvane::infra::audio
