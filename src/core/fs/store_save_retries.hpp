// The thread that writes unsaved stores again when StoreSaves says they are
// due. It sleeps without a deadline while no store waits for the clock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fs/store_saves.hpp"

namespace orvane::core::fs {

class StoreSaveRetries {
  public:
    // Starts the thread and takes over `saves`' wake-up.
    explicit StoreSaveRetries(std::shared_ptr<StoreSaves> saves);
    ~StoreSaveRetries();  // stop()
    StoreSaveRetries(const StoreSaveRetries&) = delete;
    StoreSaveRetries& operator=(const StoreSaveRetries&) = delete;

    // Lets a retry still running end, then ends the thread; no retry runs
    // afterwards. Safe to call more than once.
    void stop();

  private:
    void wake();
    void run();

    std::shared_ptr<StoreSaves> saves_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvane::core::fs
