#include "infra/audio/forwarder.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace orvane::infra::audio {
namespace {

using boost::asio::awaitable;
using core::logging::CaptureLog;
using namespace std::chrono_literals;

// The connection slot and its client, reduced to what the forwarder uses.
struct FakeConnection {
    std::mutex mutex;
    bool connected = true;
    std::vector<AudioBytes> sent;
    std::deque<bool> answers;  // scripted send_audio answers; true once they run out
    std::vector<std::string> failures;

    std::vector<int> sent_ids() {
        std::lock_guard lock(mutex);
        std::vector<int> ids;
        for (const auto& b : sent) ids.push_back(b.empty() ? -1 : b[0]);
        return ids;
    }
};

class Forwarder : public ::testing::Test {
  protected:
    CaptureLog log;
    core::runtime::Runtime runtime{2};
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::shared_ptr<std::atomic<std::uint64_t>> dropped =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<core::runtime::Sender<AudioBytes>> tx;
    std::optional<ForwardingDone> done;
    std::promise<void> ended;
    std::future<void> ended_future = ended.get_future();

    ForwarderOptions fast() {
        ForwarderOptions o;
        o.warmup = 60ms;
        return o;
    }

    // `backlog` chunks wait in the pipeline before the task runs, as the
    // first blocks of a recording do while the start request is sent.
    void start(ForwarderOptions options, std::vector<AudioBytes> backlog = {}) {
        auto [s, r] = core::runtime::make_channel<AudioBytes>(runtime.executor(), 32);
        tx.emplace(std::move(s));
        for (auto& chunk : backlog)
            ASSERT_EQ(tx->try_send(std::move(chunk)), core::runtime::TrySend::Sent);
        auto [done_tx, done_rx] = make_forwarding_done();
        done.emplace(std::move(done_rx));
        ForwardingTarget target;
        target.current_client = [c = connection]() -> awaitable<std::optional<SendAudio>> {
            std::lock_guard lock(c->mutex);
            if (!c->connected) co_return std::nullopt;
            co_return SendAudio([c](AudioBytes bytes) -> awaitable<bool> {
                std::lock_guard lock(c->mutex);
                bool ok = true;
                if (!c->answers.empty()) {
                    ok = c->answers.front();
                    c->answers.pop_front();
                }
                if (ok) c->sent.push_back(std::move(bytes));
                co_return ok;
            });
        };
        target.fail_session = [c = connection](std::string message) -> awaitable<void> {
            std::lock_guard lock(c->mutex);
            c->failures.push_back(std::move(message));
            co_return;
        };
        core::runtime::spawn(runtime.executor(),
                             [this, rx = std::move(r), target = std::move(target),
                              done_tx = std::move(done_tx), options]() mutable -> awaitable<void> {
                                 co_await forward_audio(std::move(rx), dropped, std::move(target),
                                                        std::move(done_tx), options);
                                 ended.set_value();
                             });
    }
    void send(int id) {
        ASSERT_EQ(tx->try_send(AudioBytes{std::uint8_t(id)}), core::runtime::TrySend::Sent);
    }
    void send_range(int from, int to) {
        for (int i = from; i < to; ++i) send(i);
    }
    bool wait_ended() { return ended_future.wait_for(3s) == std::future_status::ready; }
    void finish() {
        tx.reset();
        ASSERT_TRUE(wait_ended());
    }
    // Gives the task time to take what was sent (for checks that nothing happened).
    void settle() { std::this_thread::sleep_for(20ms); }
    // Waits until `n` chunks have been sent through the client.
    void wait_sent(std::size_t n) {
        for (int i = 0; i < 400 && connection->sent_ids().size() < n; ++i)
            std::this_thread::sleep_for(5ms);
    }
    std::vector<int> ids(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; ++i) v.push_back(i);
        return v;
    }
};

TEST_F(Forwarder, HoldsTheWarmupQueueThenSendsItOldestFirstAndStreams) {
    start(fast());
    send_range(0, 3);
    settle();
    EXPECT_TRUE(connection->sent_ids().empty());
    std::this_thread::sleep_for(100ms);
    send(3);  // the first chunk after the warm-up sends the whole queue
    wait_sent(4);
    EXPECT_EQ(connection->sent_ids(), ids(0, 4));
    EXPECT_TRUE(
        log.contains(spdlog::level::debug, "Audio forwarding: server ready, flushed buffer"));
    send(4);
    finish();
    EXPECT_EQ(connection->sent_ids(), ids(0, 5));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "Audio forwarding task ended: sent_chunks=5, send_failures=0, "
                             "dropped_frames=0, warmup_ms=60"));
}

TEST_F(Forwarder, AWarmupOverflowDropsTheOldestChunks) {
    auto options = ForwarderOptions{};  // warm-up 100 ms, warnings at most once a second
    options.warmup_chunks = 10;
    start(options);
    send_range(0, 15);
    settle();
    std::this_thread::sleep_for(100ms);
    send(15);
    finish();
    EXPECT_EQ(connection->sent_ids(), ids(6, 16));
    // Never in the task's first second.
    EXPECT_FALSE(
        log.contains(spdlog::level::warn, "Audio warmup buffer overflow, dropping oldest chunk"));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "sent_chunks=10, send_failures=0, dropped_frames=0, warmup_ms=100"));
}

// A chunk of `bytes` bytes whose first byte names it.
AudioBytes chunk_of(int id, std::size_t bytes) {
    AudioBytes chunk(bytes, 0);
    chunk[0] = std::uint8_t(id);
    return chunk;
}

// The recorder's real pace from the task's start, with and without the
// blocks that piled up in the pipeline before it: one second of room holds
// the warm-up and the backlog, so every chunk reaches the connection, in order.
TEST_F(Forwarder, TheWarmupHoldsASecondOfAudioForEitherEncoding) {
    struct Case {
        const char* name;
        bool opus;
        std::size_t chunk_bytes;
        std::chrono::milliseconds every;
        int backlog;
    };
    const Case cases[] = {
        {"pcm", false, 320, 10ms, 0},
        {"pcm with a backlog", false, 320, 10ms, 30},
        {"opus", true, 60, 20ms, 0},
        {"opus with a backlog", true, 60, 20ms, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection = std::make_shared<FakeConnection>();
        ended = std::promise<void>();
        ended_future = ended.get_future();
        std::vector<AudioBytes> backlog;
        for (int i = 0; i < c.backlog; ++i) backlog.push_back(chunk_of(i, c.chunk_bytes));
        start(ForwarderOptions::for_encoding(c.opus), std::move(backlog));
        const int total = c.backlog + 30;
        auto next = std::chrono::steady_clock::now();
        for (int i = c.backlog; i < total; ++i) {
            ASSERT_EQ(tx->try_send(chunk_of(i, c.chunk_bytes)), core::runtime::TrySend::Sent);
            next += c.every;
            std::this_thread::sleep_until(next);
        }
        finish();
        EXPECT_EQ(connection->sent_ids(), ids(0, total));
        EXPECT_TRUE(log.contains(spdlog::level::info,
                                 "sent_chunks=" + std::to_string(total) +
                                     ", send_failures=0, dropped_frames=0, warmup_ms=100"));
    }
}

// PCM is counted in bytes: beyond 32,000 bytes the oldest blocks go first.
TEST_F(Forwarder, APcmWarmupBeyondASecondDropsTheOldestBlocks) {
    auto options = ForwarderOptions::for_encoding(false);
    options.warmup = 300ms;
    start(options);
    for (int i = 0; i < 120; ++i) {
        // The pipeline holds 32: wait for the task to take from it.
        while (tx->try_send(chunk_of(i, 320)) == core::runtime::TrySend::Full)
            std::this_thread::sleep_for(1ms);
    }
    finish();
    EXPECT_EQ(connection->sent_ids(), ids(20, 120));
}

TEST_F(Forwarder, OverflowWarningsAreThrottled) {
    auto options = fast();
    options.warmup = 300ms;
    options.warmup_chunks = 10;
    options.overflow_warn_interval = 100ms;
    start(options);
    for (int i = 0; i < 50; ++i) {
        send(i);
        std::this_thread::sleep_for(5ms);
    }
    finish();
    const auto warnings =
        log.count(spdlog::level::warn, "Audio warmup buffer overflow, dropping oldest chunk");
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, 3u);
}

TEST_F(Forwarder, ARecordingEndingInTheWarmupStillSendsItsChunks) {
    start(fast());
    send_range(0, 4);
    finish();
    EXPECT_EQ(connection->sent_ids(), ids(0, 4));
    EXPECT_TRUE(log.contains(spdlog::level::info, "sent_chunks=4, send_failures=0"));
    EXPECT_TRUE(connection->failures.empty());
}

TEST_F(Forwarder, WithoutAClientTheWarmupQueueIsDiscardedAtTheEnd) {
    connection->connected = false;
    start(fast());
    send_range(0, 4);
    finish();
    EXPECT_TRUE(connection->sent_ids().empty());
    EXPECT_TRUE(connection->failures.empty());
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "sent_chunks=0, send_failures=0, dropped_frames=0"));
}

TEST_F(Forwarder, AMissingConnectionFailsTheSession) {
    struct Case {
        bool streaming;
        const char* warning;
    };
    for (const Case c : {Case{false, "WebSocket disconnected during audio buffering"},
                         Case{true, "WebSocket disconnected during audio forwarding"}}) {
        // Each case on its own task and connection.
        connection = std::make_shared<FakeConnection>();
        ended = std::promise<void>();
        ended_future = ended.get_future();
        connection->connected = c.streaming;
        start(fast());
        send(0);
        std::this_thread::sleep_for(150ms);
        send(1);
        if (c.streaming) {
            wait_sent(2);
            {
                std::lock_guard lock(connection->mutex);
                connection->connected = false;
            }
            send(2);
        }
        ASSERT_TRUE(wait_ended());  // the task ends by itself
        EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning));
        EXPECT_EQ(connection->failures, std::vector<std::string>{"录音连接已断开"});
        // Chunks after the end are refused.
        EXPECT_EQ(tx->try_send(AudioBytes{9}), core::runtime::TrySend::Closed);
    }
}

TEST_F(Forwarder, TheThirdFailedSendEndsTheRecording) {
    struct Case {
        std::deque<bool> answers;  // for chunks 0.. in order
        std::size_t chunks_before_failure;
    };
    // Two streamed failures keep going, the third ends it; a failed buffered
    // send counts toward the same limit, and so does a warm-up whose every
    // flush fails (a link that died before the first one).
    const Case cases[] = {
        {{true, true, true, false, false, true, false}, 7},
        {{false, true, true, true, false, false}, 6},
        {{false, false, false}, 5},
    };
    for (const Case& c : cases) {
        connection = std::make_shared<FakeConnection>();
        connection->answers = c.answers;
        ended = std::promise<void>();
        ended_future = ended.get_future();
        start(fast());
        send(0);
        send(1);
        std::this_thread::sleep_for(150ms);
        for (std::size_t i = 2; i < c.chunks_before_failure; ++i) {
            send(int(i));
            settle();
        }
        ASSERT_TRUE(wait_ended());
        EXPECT_EQ(connection->failures,
                  std::vector<std::string>{"发送录音数据失败，连接可能已中断"});
        EXPECT_TRUE(log.contains(spdlog::level::info, "send_failures=3"));
    }
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to send buffered audio chunk"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to send audio chunk"));
}

TEST_F(Forwarder, AFailedBufferedSendKeepsTheRestQueued) {
    connection->answers = {true, false};
    start(fast());
    send_range(0, 4);
    std::this_thread::sleep_for(150ms);
    send(4);  // 0 sent, 1 lost, 2..4 stay queued
    wait_sent(1);
    settle();
    EXPECT_EQ(connection->sent_ids(), std::vector<int>{0});
    send(5);  // next attempt sends the rest
    finish();
    EXPECT_EQ(connection->sent_ids(), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_TRUE(log.contains(spdlog::level::info, "sent_chunks=5, send_failures=1"));
}

TEST_F(Forwarder, ReportsPipelineDropsWhileStreaming) {
    auto options = fast();
    options.dropped_check_interval = 0ms;
    dropped->store(7);
    start(options);
    send(0);
    std::this_thread::sleep_for(150ms);
    send(1);
    send(2);
    finish();
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Audio pipeline dropped_frames=7"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "dropped_frames=7, warmup_ms=60"));
}

TEST_F(Forwarder, DoneTellsTheStopWhenEverythingWasSent) {
    start(fast());
    send_range(0, 3);
    std::promise<std::pair<bool, bool>> waited;
    core::runtime::spawn(runtime.executor(), [this, &waited]() -> awaitable<void> {
        bool early = co_await done->wait_for(30ms);
        tx.reset();  // the recording stops: the pipeline closes
        bool late = co_await done->wait_for(1s);
        waited.set_value({early, late});
    });
    auto [early, late] = waited.get_future().get();
    EXPECT_FALSE(early);
    EXPECT_TRUE(late);
    EXPECT_EQ(connection->sent_ids(), ids(0, 3));
    ASSERT_TRUE(wait_ended());
}

// The end of the task and the stop's wait for it race on a pool of threads:
// whichever comes first, the wait ends as soon as the task has ended. A lost
// wake-up would show as a wait that runs into its (long) time-out.
TEST(ForwardingDoneSignal, TheEndIsNeverMissedWhateverTheOrder) {
    core::runtime::Runtime runtime{4};
    ForwardingTarget target;
    target.current_client = []() -> awaitable<std::optional<SendAudio>> { co_return std::nullopt; };
    target.fail_session = [](std::string) -> awaitable<void> { co_return; };
    // The window is narrow (about one lost wake-up in 10000 cycles before the
    // end signal was serialised with the wait), hence the many cycles.
    for (int i = 0; i < 30000; ++i) {
        auto [tx, rx] = core::runtime::make_channel<AudioBytes>(runtime.executor(), 32);
        auto [signal, done] = make_forwarding_done();
        core::runtime::spawn(runtime.executor(),
                             [rx = std::move(rx), target, signal = std::move(signal),
                              dropped = std::make_shared<std::atomic<std::uint64_t>>(
                                  0)]() mutable -> awaitable<void> {
                                 co_await forward_audio(std::move(rx), dropped, std::move(target),
                                                        std::move(signal));
                             });
        auto waited = std::make_shared<std::promise<bool>>();
        auto result = waited->get_future();
        core::runtime::spawn(runtime.executor(),
                             [waited, done = done]() mutable -> awaitable<void> {
                                 waited->set_value(co_await done.wait_for(60s));
                             });
        // The recording ends: the forwarder sees its channel close and ends,
        // on another thread than the waiting stop, at about the same moment.
        { auto closing = std::move(tx); }
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready)
            << "cycle " << i << ": the end was missed";
        ASSERT_TRUE(result.get()) << "cycle " << i;
    }
}

}  // namespace
}  // namespace orvane::infra::audio
