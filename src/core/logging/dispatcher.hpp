// Internal: the one place every logger's lines go through.
#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/async_writer.hpp"
#include "core/logging/capture.hpp"
#include "core/logging/filter.hpp"

namespace orvane::core::logging {

struct CaptureLog::Store {
    mutable std::mutex mutex;
    std::vector<CaptureLog::Line> lines;
};

class Dispatcher {
  public:
    static Dispatcher& instance();

    std::shared_ptr<spdlog::logger> logger(std::string_view target);
    // Throws "Unable to install global subscriber" when already installed.
    void install(Filter filter, std::unique_ptr<AsyncWriter> writer);
    void add_capture(std::shared_ptr<CaptureLog::Store> store);
    void remove_capture(const CaptureLog::Store* store);
    void deliver(const spdlog::details::log_msg& msg);
    void flush();

  private:
    Dispatcher();
    void refresh_levels_locked();

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
    std::shared_ptr<spdlog::sinks::sink> sink_;
    const Filter default_filter_;
    // Set once by install() and never released: the writer thread runs until
    // the process ends, so every thread may use these without a lock.
    std::unique_ptr<const Filter> installed_filter_;
    std::unique_ptr<AsyncWriter> writer_;
    std::atomic<const Filter*> filter_;
    std::atomic<AsyncWriter*> active_writer_{nullptr};
    std::atomic<int> capture_count_{0};
    std::mutex capture_mutex_;
    std::vector<std::shared_ptr<CaptureLog::Store>> captures_;
};

}  // namespace orvane::core::logging
