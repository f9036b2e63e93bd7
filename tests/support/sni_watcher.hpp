#pragma once

// A StatusNotifierWatcher for desktop tests: owns org.kde.StatusNotifierWatcher
// on the session bus of the calling thread's main context and remembers every
// item that registers, so a tray icon registers as it would with a panel.
// It claims a host too, so items see one. Create, use and destroy it on the
// main thread.

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::testing {

class SniWatcher {
  public:
    struct Item {
        std::string bus_name;
        std::string object_path;
    };

    SniWatcher();
    ~SniWatcher();
    SniWatcher(const SniWatcher&) = delete;
    SniWatcher& operator=(const SniWatcher&) = delete;

    // Runs the main context until the name is ours (or lost, or time ran out).
    bool wait_until_owned(std::chrono::milliseconds timeout);
    // Runs the main context until at least `count` registrations arrived.
    bool wait_for_items(std::size_t count, std::chrono::milliseconds timeout);
    const std::vector<Item>& items() const { return items_; }

  private:
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self);

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    int owned_ = 0;  // 1 owned, -1 lost
    std::vector<Item> items_;
};

// Runs the default main context until `done()` holds or time runs out.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Non-blocking with a short pause, so a condition set by another
        // thread is seen without a wake-up of the context.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

}  // namespace orvane::testing
