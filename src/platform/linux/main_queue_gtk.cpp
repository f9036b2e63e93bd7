#include "platform/linux/main_queue_gtk.hpp"

#include <glib.h>

#include "core/logging/logging.hpp"

namespace orvane::platform::linux {

std::shared_ptr<MainQueue> MainQueue::create() {
    std::shared_ptr<MainQueue> queue(new MainQueue());
    queue->main_thread_ = std::this_thread::get_id();
    return queue;
}

void MainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        if (scheduled_) return;
        scheduled_ = true;
    }
    // An idle source of the default context always runs on the thread that
    // runs the loop (invoking directly could run GTK code on a caller's thread
    // while the loop is not running yet). The source keeps the queue alive.
    auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::drain() {
    static const auto log = core::logging::logger("orvane::platform::linux::main_queue");
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) {
                scheduled_ = false;
                return;
            }
            work = std::move(work_.front());
            work_.pop_front();
        }
        try {
            work();
        } catch (const std::exception& e) {
            log->error("main-thread task failed: {}", e.what());
        } catch (...) {
            log->error("main-thread task failed");
        }
    }
}

}  // namespace orvane::platform::linux
