#pragma once

// Whether the dictation shortcut is in service. A shortcut that could not be
// registered (another program holds it, say) leaves the program without a
// way to start a dictation, so the pages show it until a shortcut registers:
// they read it with `get_shortcut_registration` when they load and follow
// the event `shortcut-registration-changed`. Both carry the same object:
//   {"failed": false}
//   {"failed": true, "shortcut": the text that is not registered,
//    "reason": why, as the shortcut service or its parser said it}
// The record is managed state of the application handle.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace orvane::application::services::shortcut_binding {

class ShortcutRegistration {
  public:
    struct Failure {
        std::string shortcut;
        std::string reason;
        bool operator==(const Failure&) const = default;
    };

    // Records the outcome; answers whether it differs from the one before.
    bool set(std::optional<Failure> failure);
    std::optional<Failure> failure() const;
    nlohmann::json payload() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Failure> failure_;
};

// The application's record, made on first use.
std::shared_ptr<ShortcutRegistration> registration(platform::AppHandle& app);

// Records that `shortcut` is registered (no failure) or why it is not, and
// announces a change to every window.
void report_registration(platform::AppHandle& app,
                         std::optional<ShortcutRegistration::Failure> failure);

}  // namespace orvane::application::services::shortcut_binding
