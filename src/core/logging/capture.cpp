/*
 * Records log lines in a store shared with the dispatcher, which appends to it while the object is
 * registered. Readers and the dispatcher meet at the store's mutex.
 */
#include "core/logging/capture.hpp"

#include "core/logging/dispatcher.hpp"

namespace orvane::core::logging {

CaptureLog::CaptureLog() : store_(std::make_shared<Store>()) {
    Dispatcher::instance().add_capture(store_);
}

CaptureLog::~CaptureLog() { Dispatcher::instance().remove_capture(store_.get()); }

std::vector<CaptureLog::Line> CaptureLog::lines() const {
    std::lock_guard lock(store_->mutex);
    // Returns a copy made under the lock, so the caller can walk it while logging goes on.
    return store_->lines;
}

bool CaptureLog::contains(spdlog::level::level_enum level,
                          std::string_view message_substring) const {
    // Takes no lock itself, because count() locks the same non-recursive mutex. An empty substring
    // matches every line of the level.
    return count(level, message_substring) > 0;
}

std::size_t CaptureLog::count(spdlog::level::level_enum level,
                              std::string_view message_substring) const {
    std::lock_guard lock(store_->mutex);
    std::size_t n = 0;
    for (const auto& line : store_->lines)
        if (line.level == level && line.message.find(message_substring) != std::string::npos) ++n;
    return n;
}

void CaptureLog::clear() {
    std::lock_guard lock(store_->mutex);
    store_->lines.clear();
}

}  // namespace orvane::core::logging
