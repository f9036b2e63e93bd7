#include "infra/audio/forwarder.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>

#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"

namespace orvane::infra::audio {
namespace {

const std::shared_ptr<spdlog::logger>& forwarder_log() {
    static const auto log = core::logging::logger("orvane::infra::audio::forwarder");
    return log;
}

}  // namespace

// Each waiter's timer lives on a strand of its own, and everything that
// touches it runs there: the check of `done`, the start of the wait and the
// cancel the signal posts. The signal sets `done` before it posts, so a cancel
// either finds the wait already started or the check sees `done`; the
// wake-up cannot get lost.
struct ForwardingDone::State {
    struct Waiter {
        boost::asio::strand<boost::asio::any_io_executor> strand;
        std::shared_ptr<boost::asio::steady_timer> timer;
    };
    std::mutex mutex;
    bool done = false;
    std::vector<Waiter> waiters;
};

std::pair<ForwardingDoneSignal, ForwardingDone> make_forwarding_done() {
    auto state = std::make_shared<ForwardingDone::State>();
    return {ForwardingDoneSignal(state), ForwardingDone(state)};
}

ForwardingDoneSignal::~ForwardingDoneSignal() {
    if (!state_) return;
    std::vector<ForwardingDone::State::Waiter> waiters;
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
        waiters.swap(state_->waiters);
    }
    for (auto& waiter : waiters)
        boost::asio::post(waiter.strand, [timer = waiter.timer] { timer->cancel(); });
}

namespace {

// Runs on the waiter's strand from start to end.
boost::asio::awaitable<bool> wait_on_strand(
    std::shared_ptr<ForwardingDone::State> state,
    boost::asio::strand<boost::asio::any_io_executor> strand,
    std::chrono::steady_clock::duration timeout) {
    auto timer = std::make_shared<boost::asio::steady_timer>(strand, timeout);
    {
        std::lock_guard lock(state->mutex);
        if (state->done) co_return true;
        state->waiters.push_back({strand, timer});
    }
    co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    std::lock_guard lock(state->mutex);
    std::erase_if(state->waiters,
                  [&](const ForwardingDone::State::Waiter& w) { return w.timer == timer; });
    co_return state->done;
}

}  // namespace

ForwarderOptions ForwarderOptions::for_encoding(bool opus) {
    ForwarderOptions options;
    if (opus) {
        options.warmup_chunks = 50;
        options.warmup_bytes = std::numeric_limits<std::size_t>::max();
    } else {
        options.warmup_chunks = std::numeric_limits<std::size_t>::max();
        options.warmup_bytes = 32000;
    }
    return options;
}

boost::asio::awaitable<bool> ForwardingDone::wait_for(std::chrono::steady_clock::duration timeout) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done) co_return true;
    }
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    co_return co_await boost::asio::co_spawn(strand, wait_on_strand(state_, strand, timeout),
                                             boost::asio::use_awaitable);
}

boost::asio::awaitable<void> forward_audio(
    core::runtime::Receiver<AudioBytes> rx,
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames, ForwardingTarget target,
    ForwardingDoneSignal done, ForwarderOptions options) {
    (void)done;  // released with this frame, which tells the waiting stop
    const auto& log = forwarder_log();
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    auto last_overflow_warning = started;
    auto last_dropped_check = started;
    std::deque<AudioBytes> queue;
    std::size_t queued_bytes = 0;
    bool flushed = false;
    std::uint64_t sent_chunks = 0;
    std::uint64_t send_failures = 0;
    bool failed = false;

    // Sends the queue oldest first; stops at the first refusal (that chunk is lost).
    auto send_queue = [&](const SendAudio& send) -> boost::asio::awaitable<bool> {
        while (!queue.empty()) {
            AudioBytes chunk = std::move(queue.front());
            queue.pop_front();
            queued_bytes -= chunk.size();
            if (!co_await send(std::move(chunk))) {
                log->error("Failed to send buffered audio chunk");
                ++send_failures;
                co_return false;
            }
            ++sent_chunks;
        }
        co_return true;
    };

    while (auto chunk = co_await rx.recv()) {
        if (!flushed) {
            bool overflowed = false;
            while (!queue.empty() && (queue.size() >= options.warmup_chunks ||
                                      queued_bytes + chunk->size() > options.warmup_bytes)) {
                queued_bytes -= queue.front().size();
                queue.pop_front();
                overflowed = true;
            }
            if (overflowed) {
                const auto now = clock::now();
                if (now - last_overflow_warning >= options.overflow_warn_interval) {
                    log->warn("Audio warmup buffer overflow, dropping oldest chunk");
                    last_overflow_warning = now;
                }
            }
            queued_bytes += chunk->size();
            queue.push_back(std::move(*chunk));
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started);
            if (elapsed < options.warmup) continue;
            auto client = co_await target.current_client();
            if (!client) {
                log->warn("WebSocket disconnected during audio buffering");
                co_await target.fail_session("录音连接已断开");
                failed = true;
                break;
            }
            if (co_await send_queue(*client)) {
                flushed = true;
                log->debug("Audio forwarding: server ready, flushed buffer");
            } else if (send_failures > 2) {
                // A link that died before the first flush refuses every
                // retry; without this limit the warm-up would retry for as
                // long as the recording runs, the session never failed.
                co_await target.fail_session("发送录音数据失败，连接可能已中断");
                failed = true;
                break;
            }
            continue;
        }

        auto client = co_await target.current_client();
        if (!client) {
            log->warn("WebSocket disconnected during audio forwarding");
            co_await target.fail_session("录音连接已断开");
            failed = true;
            break;
        }
        if (co_await (*client)(std::move(*chunk))) {
            ++sent_chunks;
        } else {
            log->error("Failed to send audio chunk");
            ++send_failures;
            if (send_failures > 2) {
                co_await target.fail_session("发送录音数据失败，连接可能已中断");
                failed = true;
                break;
            }
        }
        const auto now = clock::now();
        if (now - last_dropped_check >= options.dropped_check_interval) {
            const std::uint64_t dropped = dropped_frames->load();
            if (dropped != 0) log->warn("Audio pipeline dropped_frames={}", dropped);
            last_dropped_check = now;
        }
    }

    // The recording ended while chunks were still held back: they belong to
    // the dictation, so they go out before the session sends its stop.
    if (!failed && !queue.empty()) {
        if (auto client = co_await target.current_client()) co_await send_queue(*client);
    }
    log->info(
        "Audio forwarding task ended: sent_chunks={}, send_failures={}, dropped_frames={}, "
        "warmup_ms={}",
        sent_chunks, send_failures, dropped_frames->load(), options.warmup.count());
}

}  // namespace orvane::infra::audio
