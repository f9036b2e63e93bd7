#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::platform::linux {

// The one FIFO of work for the GTK main thread: command replies, events and
// window requests from any thread run there in the order they were posted.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
  public:
    // Create on the main thread.
    static std::shared_ptr<MainQueue> create();

    void post(std::function<void()> work);
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  private:
    MainQueue() = default;
    void drain();

    std::thread::id main_thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
};

}  // namespace orvane::platform::linux
