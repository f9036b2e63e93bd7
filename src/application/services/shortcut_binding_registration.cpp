/*
 * Keeps the latest shortcut registration failure, if there is one, in a single record managed by
 * the app, and announces it when it changes. A report fetches or creates that record, stores the
 * new outcome under its mutex and emits the payload only if the outcome differs from the stored
 * one.
 */
#include "application/services/shortcut_binding_registration.hpp"

#include "events/emit.hpp"

namespace orvane::application::services::shortcut_binding {

bool ShortcutRegistration::set(std::optional<Failure> failure) {
    std::lock_guard lock(mutex_);
    // Two successes in a row, or the same failure twice, count as no change.
    if (failure_ == failure) return false;
    failure_ = std::move(failure);
    return true;
}

std::optional<ShortcutRegistration::Failure> ShortcutRegistration::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

nlohmann::json ShortcutRegistration::payload() const {
    // One copy taken under the mutex, so the flag and both texts describe the same outcome.
    const auto failed = failure();
    nlohmann::json out = nlohmann::json::object();
    out["failed"] = failed.has_value();
    if (failed) {
        out["shortcut"] = failed->shortcut;
        out["reason"] = failed->reason;
    }
    return out;
}

std::shared_ptr<ShortcutRegistration> registration(platform::AppHandle& app) {
    // The first one managed stays; a racing second is dropped.
    if (auto found = app.state<ShortcutRegistration>()) return found;
    (void)app.manage(std::make_shared<ShortcutRegistration>());
    // Looked up again, since the record kept may be another caller's.
    return app.state<ShortcutRegistration>();
}

void report_registration(platform::AppHandle& app,
                         std::optional<ShortcutRegistration::Failure> failure) {
    const auto record = registration(app);
    if (record->set(std::move(failure)))
        events::emit_shortcut_registration_changed(app, record->payload());
}

}  // namespace orvane::application::services::shortcut_binding
