#pragma once

// A global-shortcut service without a desktop, for tests: it keeps the
// registrations, records every request in order, refuses what the test says
// to refuse, and delivers presses and releases on the test's command.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

namespace orvane::platform::headless {

class RecordingGlobalShortcut final : public GlobalShortcut {
  public:
    bool available() const override;
    std::string unavailable_reason() const override;
    core::Result<void> register_shortcut(const Shortcut& shortcut) override;
    core::Result<void> unregister_shortcut(const Shortcut& shortcut) override;
    bool is_registered(const Shortcut& shortcut) const override;

    // Test controls. A refused registration fails with `reason` and is recorded.
    void refuse(const Shortcut& shortcut, std::string reason);
    void refuse_unregister(const Shortcut& shortcut, std::string reason);
    void set_unavailable(std::optional<std::string> reason);
    // Delivers an edge of a registered combination, as the desktop would;
    // false (and nothing delivered) when it is not registered.
    bool press(const Shortcut& shortcut);
    bool release(const Shortcut& shortcut);

    // Canonical texts of the registered combinations, sorted.
    std::vector<std::string> registered() const;
    // Every request so far: "register Control+Space", "unregister Control+Space",
    // with " -> refused" appended to the ones that failed.
    std::vector<std::string> operations() const;
    void clear_operations();

  private:
    bool deliver_if_registered(const Shortcut& shortcut, ShortcutState state);

    mutable std::mutex mutex_;
    std::optional<std::string> unavailable_;
    std::map<std::uint32_t, std::string> registered_text_;
    std::map<std::uint32_t, std::string> refusals_;
    std::map<std::uint32_t, std::string> unregister_refusals_;
    std::vector<std::string> operations_;
};

}  // namespace orvane::platform::headless
