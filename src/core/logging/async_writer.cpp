/*
 * Passes lines from calling threads to one sink through a bounded queue. Callers add under the
 * mutex and wake the thread, which takes the whole queue at once and writes it with the mutex
 * released. Two running totals, lines accepted and lines finished, let a flush know when its lines
 * are through.
 */
#include "core/logging/async_writer.hpp"

namespace orvane::core::logging {

// thread_ is declared last, so the mutex, conditions and counters that run() uses exist before it
// starts.
AsyncWriter::AsyncWriter(std::unique_ptr<LineSink> sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { run(); }) {}

AsyncWriter::~AsyncWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool AsyncWriter::push(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        queue_.push_back(std::move(line));
        ++pushed_;
    }
    wake_.notify_one();
    return true;
}

void AsyncWriter::flush() {
    std::unique_lock lock(mutex_);
    // Fixing the target here keeps lines pushed later from prolonging the wait.
    const auto target = pushed_;
    written_.wait(lock, [&] { return done_ >= target; });
}

std::uint64_t AsyncWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void AsyncWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping and drained
        std::deque<std::string> batch;
        batch.swap(queue_);
        lock.unlock();
        // Nothing a sink meets (no memory for its buffer, say) ends this
        // thread, or the program with it: those lines are lost.
        try {
            for (const auto& line : batch) sink_->write(line);
            sink_->flush();
        } catch (...) {
        }
        lock.lock();
        // Counted even when the sink threw; otherwise flush() would wait forever for the lost
        // lines.
        done_ += batch.size();
        written_.notify_all();
    }
}

}  // namespace orvane::core::logging
