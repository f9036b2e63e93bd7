#include "core/fs/store_save_retries.hpp"

namespace orvane::core::fs {

StoreSaveRetries::StoreSaveRetries(std::shared_ptr<StoreSaves> saves) : saves_(std::move(saves)) {
    thread_ = std::thread([this] { run(); });
    saves_->on_wake([this] { wake(); });
}

StoreSaveRetries::~StoreSaveRetries() { stop(); }

void StoreSaveRetries::stop() {
    // After this no report reaches the thread's state.
    saves_->on_wake(nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void StoreSaveRetries::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_one();
}

void StoreSaveRetries::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!woken_) {
            // The next time is read under this lock, and every change of it
            // wakes the thread, so none is missed.
            if (const auto at = saves_->next_retry_at())
                cv_.wait_until(lock, *at, [&] { return stopping_ || woken_; });
            else
                cv_.wait(lock, [&] { return stopping_ || woken_; });
        }
        if (stopping_) break;
        woken_ = false;
        lock.unlock();
        saves_->run_due();
        lock.lock();
    }
}

}  // namespace orvane::core::fs
