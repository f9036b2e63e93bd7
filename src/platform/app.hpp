#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <typeindex>

namespace orvane::platform {

// The label of the floating recorder panel.
inline constexpr std::string_view main_window_label = "main";
// The label of the settings window.
inline constexpr std::string_view settings_window_label = "settings";

// The application handle: events to every window, window requests by label and
// the managed state. Shared by every command and task (copy the shared_ptr);
// every operation may be called from any thread.
class AppHandle {
  public:
    virtual ~AppHandle() = default;

    // Hands the event to every window that listens. false = it could not be
    // handed over; callers drop it.
    virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Window requests. Each answers false when the window does not exist or the
    // request failed; the callers in this program drop that answer.
    virtual bool has_window(std::string_view label) = 0;
    virtual bool show_window(std::string_view label) = 0;
    virtual bool hide_window(std::string_view label) = 0;
    virtual bool focus_window(std::string_view label) = 0;
    virtual bool set_always_on_top(std::string_view label, bool on_top) = 0;
    // Outer top-left corner, in physical screen pixels.
    virtual bool set_window_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;

    // Ends the event loop; the process then exits with `status`. Any thread.
    virtual void request_exit(int status) = 0;

    // The recorder panel: shown on top with the focus (always-on-top before it
    // becomes visible, focus after), and hidden. Without a window `main` both do
    // nothing; a failed request is dropped and the next one still sent.
    void show_main_window();
    void hide_main_window();

    // Managed state: one shared object per type, registered once. manage answers
    // false (and keeps the first) when an object of that type is already managed;
    // state answers null when none is.
    template <class T>
    bool manage(std::shared_ptr<T> object) {
        std::lock_guard lock(managed_mutex_);
        return managed_
            .emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)))
            .second;
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(managed_mutex_);
        const auto found = managed_.find(std::type_index(typeid(T)));
        if (found == managed_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

  private:
    mutable std::mutex managed_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> managed_;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace orvane::platform
