/*
 * Simulates registration with maps keyed by shortcut id, all guarded by one mutex. A request is
 * turned down or applied according to the scripted state and the current registrations, and is
 * logged either way. press() and release() share one path that checks the registration under the
 * lock and then delivers the event after releasing it.
 */
#include "platform/headless/global_shortcut_recording.hpp"

namespace orvane::platform::headless {

bool RecordingGlobalShortcut::available() const {
    std::lock_guard lock(mutex_);
    return !unavailable_;
}

std::string RecordingGlobalShortcut::unavailable_reason() const {
    std::lock_guard lock(mutex_);
    // Also empty while the service is available, so available() is the call to decide by.
    return unavailable_.value_or("");
}

core::Result<void> RecordingGlobalShortcut::register_shortcut(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    const std::string request = "register " + shortcut.text();
    std::optional<std::string> reason;
    // The first matching reason wins: unavailable, then already registered, then scripted refusal.
    // Registering Control+Space twice logs "register Control+Space" and then "register
    // Control+Space -> refused", and the first registration stays in force.
    if (unavailable_) {
        reason = *unavailable_;
    } else if (registered_text_.count(shortcut.id())) {
        reason = shortcut.text() + " is already registered";
    } else if (const auto refused = refusals_.find(shortcut.id()); refused != refusals_.end()) {
        reason = refused->second;
    }
    if (reason) {
        operations_.push_back(request + " -> refused");
        return core::fail(*reason);
    }
    operations_.push_back(request);
    registered_text_[shortcut.id()] = shortcut.text();
    return {};
}

core::Result<void> RecordingGlobalShortcut::unregister_shortcut(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    const std::string request = "unregister " + shortcut.text();
    std::optional<std::string> reason;
    // A scripted refusal comes before the registration check, so its reason is reported even for a
    // shortcut that was not registered. Availability is not consulted, so shortcuts can still be
    // removed after the service was made unavailable.
    if (const auto refused = unregister_refusals_.find(shortcut.id());
        refused != unregister_refusals_.end()) {
        reason = refused->second;
    } else if (!registered_text_.count(shortcut.id())) {
        reason = shortcut.text() + " is not registered";
    }
    if (reason) {
        operations_.push_back(request + " -> refused");
        return core::fail(*reason);
    }
    operations_.push_back(request);
    registered_text_.erase(shortcut.id());
    return {};
}

bool RecordingGlobalShortcut::is_registered(const Shortcut& shortcut) const {
    std::lock_guard lock(mutex_);
    return registered_text_.count(shortcut.id()) > 0;
}

// Affects later requests only: a shortcut already registered stays so. A second call for the same
// id replaces the reason.
void RecordingGlobalShortcut::refuse(const Shortcut& shortcut, std::string reason) {
    std::lock_guard lock(mutex_);
    refusals_[shortcut.id()] = std::move(reason);
}

void RecordingGlobalShortcut::refuse_unregister(const Shortcut& shortcut, std::string reason) {
    std::lock_guard lock(mutex_);
    unregister_refusals_[shortcut.id()] = std::move(reason);
}

// Passing nullopt makes the service available again. Existing registrations are kept in both
// directions and can still be pressed.
void RecordingGlobalShortcut::set_unavailable(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(reason);
}

bool RecordingGlobalShortcut::press(const Shortcut& shortcut) {
    return deliver_if_registered(shortcut, ShortcutState::Pressed);
}

bool RecordingGlobalShortcut::release(const Shortcut& shortcut) {
    return deliver_if_registered(shortcut, ShortcutState::Released);
}

bool RecordingGlobalShortcut::deliver_if_registered(const Shortcut& shortcut, ShortcutState state) {
    {
        std::lock_guard lock(mutex_);
        if (!registered_text_.count(shortcut.id())) return false;
    }
    // Called without the mutex, which is not recursive, so that code reached from here can
    // register, unregister or query on this object.
    deliver(shortcut, state);
    return true;
}

std::vector<std::string> RecordingGlobalShortcut::registered() const {
    std::lock_guard lock(mutex_);
    // The map is ordered by id, so the texts go through a set to come out in text order.
    std::set<std::string> sorted;
    for (const auto& [id, text] : registered_text_) sorted.insert(text);
    return {sorted.begin(), sorted.end()};
}

std::vector<std::string> RecordingGlobalShortcut::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

// Empties the log alone; registrations and scripted refusals remain.
void RecordingGlobalShortcut::clear_operations() {
    std::lock_guard lock(mutex_);
    operations_.clear();
}

}  // namespace orvane::platform::headless
