/*
 * Routes the lines of all loggers through one shared sink into a single delivery step, which feeds
 * the captures, applies the filter and then hands the formatted line to the async writer, or to
 * stderr before one is installed. Logger levels reject most unwanted lines early, so they are
 * recomputed whenever the filter or the set of captures changes. One mutex guards the loggers and
 * installation, another the capture list, and the two are never held together. Delivery reads the
 * filter and writer through atomics instead of taking the first mutex.
 */
#include "core/logging/dispatcher.hpp"

#include <spdlog/sinks/sink.h>

#include <cstdio>
#include <stdexcept>

#include "core/logging/line_format.hpp"

namespace orvane::core::logging {

namespace {

// Holds no state, so one instance can serve all loggers without a lock. Its flush() does nothing;
// waiting for queued lines is done through Dispatcher::flush().
class DispatchSink final : public spdlog::sinks::sink {
  public:
    void log(const spdlog::details::log_msg& msg) override { Dispatcher::instance().deliver(msg); }
    void flush() override {}
    // Lines have one fixed format; patterns and formatters do not apply.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace

Dispatcher& Dispatcher::instance() {
    // Never destroyed, so loggers held in other static objects stay usable at exit.
    static Dispatcher* const dispatcher = new Dispatcher();
    return *dispatcher;
}

// filter_ points at a real filter from the start, so its readers need no null check.
Dispatcher::Dispatcher() : sink_(std::make_shared<DispatchSink>()), filter_(&default_filter_) {}

std::shared_ptr<spdlog::logger> Dispatcher::logger(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (auto it = loggers_.find(target); it != loggers_.end()) return it->second;
    auto created = std::make_shared<spdlog::logger>(std::string(target), sink_);
    // Must follow the same rule as refresh_levels_locked(), or a logger first requested during a
    // capture would hold back its lower levels.
    created->set_level(capture_count_.load() > 0 ? spdlog::level::trace
                                                 : filter_.load()->level_for(target));
    loggers_.emplace(std::string(target), created);
    return created;
}

void Dispatcher::install(Filter filter, std::unique_ptr<AsyncWriter> writer) {
    std::lock_guard lock(mutex_);
    // Checked before anything is changed, so a second call leaves the first installation intact.
    if (writer_) throw std::runtime_error("Unable to install global subscriber");
    installed_filter_ = std::make_unique<const Filter>(std::move(filter));
    writer_ = std::move(writer);
    // The owning members are filled before the raw pointers are published, since deliver() may
    // pick these up at once on another thread. A line that falls between the two stores is judged
    // by the new filter but still goes to stderr.
    filter_.store(installed_filter_.get());
    active_writer_.store(writer_.get());
    // Loggers handed out earlier still carry the levels of the default filter.
    refresh_levels_locked();
}

void Dispatcher::add_capture(std::shared_ptr<CaptureLog::Store> store) {
    {
        std::lock_guard lock(capture_mutex_);
        captures_.push_back(std::move(store));
        // Raised before the refresh, so a logger created between the two locked blocks already
        // starts at trace.
        capture_count_.fetch_add(1);
    }
    std::lock_guard lock(mutex_);
    refresh_levels_locked();
}

void Dispatcher::remove_capture(const CaptureLog::Store* store) {
    {
        std::lock_guard lock(capture_mutex_);
        std::erase_if(captures_, [&](const auto& s) { return s.get() == store; });
        // Taken from the list's size rather than decremented, so removing an unregistered store
        // leaves the count right.
        capture_count_.store(static_cast<int>(captures_.size()));
    }
    std::lock_guard lock(mutex_);
    refresh_levels_locked();
}

void Dispatcher::refresh_levels_locked() {
    const bool capturing = capture_count_.load() > 0;
    const Filter* filter = filter_.load();
    // A spdlog logger discards lines below its level before they reach the sink, so captures can
    // see everything only with all loggers at trace.
    for (auto& [target, logger] : loggers_)
        logger->set_level(capturing ? spdlog::level::trace : filter->level_for(target));
}

void Dispatcher::deliver(const spdlog::details::log_msg& msg) {
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view text(msg.payload.data(), msg.payload.size());
    // The atomic count spares the lock when nothing is capturing. Lock order is the list first,
    // then the store; CaptureLog's readers take the store's mutex alone.
    if (capture_count_.load() > 0) {
        std::lock_guard lock(capture_mutex_);
        for (const auto& store : captures_) {
            std::lock_guard store_lock(store->mutex);
            store->lines.push_back({msg.level, std::string(target), std::string(text)});
        }
    }
    // Needed again because a capture opens every logger to trace: with a threshold of warn, a
    // debug line is recorded above but goes no further.
    if (!filter_.load()->enabled(target, msg.level)) return;
    auto line = format_line(msg.time, msg.level, target, text);
    if (AsyncWriter* writer = active_writer_.load()) {
        writer->push(std::move(line));
    } else {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

void Dispatcher::flush() {
    // Without a writer there is no queue to wait for.
    if (AsyncWriter* writer = active_writer_.load()) writer->flush();
}

}  // namespace orvane::core::logging
