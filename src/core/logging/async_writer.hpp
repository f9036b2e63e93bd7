#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::core::logging {

// Where the writer thread puts finished lines.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write(std::string_view line) = 0;
    virtual void flush() {}
};

inline constexpr std::size_t kQueueCapacity = 128'000;

// A non-blocking writer: push() hands a line to a bounded queue and returns at
// once; one thread of its own writes the queued lines to the sink. A line pushed
// while the queue is full is dropped.
class AsyncWriter {
  public:
    explicit AsyncWriter(std::unique_ptr<LineSink> sink, std::size_t capacity = kQueueCapacity);
    ~AsyncWriter();  // writes what is queued, then ends the thread
    AsyncWriter(const AsyncWriter&) = delete;
    AsyncWriter& operator=(const AsyncWriter&) = delete;

    bool push(std::string line);  // false = dropped
    void flush();                 // waits until every line pushed so far is written
    std::uint64_t dropped() const;

  private:
    void run();

    std::unique_ptr<LineSink> sink_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<std::string> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvane::core::logging
