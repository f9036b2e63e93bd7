/*
 * Builds the JSON for each event and passes it, with its name, to the platform's emit. The
 * emitters all end in emit_dropping_failure, which discards both a refusal and an exception. State
 * values are first converted by RecordingStatus or ConnectionStatus, and a device fallback is
 * wrapped in an AppEvent. The payload functions at the end send nothing; they only return JSON.
 */
#include "events/emit.hpp"

#include "events/event_names.hpp"
#include "events/status.hpp"
#include "platform/app.hpp"

namespace orvane::events {

namespace {

// The payload arrives already built, so the catch covers only what emit throws. An exception
// raised while a caller prepares its argument, such as std::bad_alloc, still leaves the emitter.
void emit_dropping_failure(platform::AppHandle& app, std::string_view name,
                           const nlohmann::json& payload) {
    // A refused or undeliverable event is lost on purpose: the change it
    // announces stands, and the state commands report it on request.
    try {
        (void)app.emit(name, payload);
    } catch (...) {
        // A platform that throws instead of answering false is treated the same way.
    }
}

}  // namespace

void emit_app_event(platform::AppHandle& app, AppEvent event) {
    emit_dropping_failure(app, names::app_event, app_event_payload(std::move(event)));
}

void emit_recording_state_changed(platform::AppHandle& app, RecordingState state) {
    // A Completed state goes out as {"message": null, "state": "idle"}, because from_state folds
    // it into "idle".
    emit_dropping_failure(app, names::recording_state_changed,
                          RecordingStatus::from_state(std::move(state)).event_payload());
}

void emit_connection_state_changed(platform::AppHandle& app, network::ConnectionState state) {
    // Attempt 2 of a reconnection goes out as {"attempt": 2, "message": null, "state":
    // "reconnecting"}.
    emit_dropping_failure(app, names::connection_state_changed,
                          ConnectionStatus::from_state(std::move(state)).event_payload());
}

void emit_auth_changed(platform::AppHandle& app, bool logged_in, std::optional<std::string> email) {
    emit_dropping_failure(app, names::auth_changed,
                          auth_changed_payload(logged_in, std::move(email)));
}

void emit_history_updated(platform::AppHandle& app) {
    emit_dropping_failure(app, names::history_updated, nlohmann::json(nullptr));
}

void emit_shortcut_changed(platform::AppHandle& app, std::string shortcut) {
    emit_dropping_failure(app, names::shortcut_changed, nlohmann::json(std::move(shortcut)));
}

void emit_shortcut_registration_changed(platform::AppHandle& app, const nlohmann::json& payload) {
    emit_dropping_failure(app, names::shortcut_registration_changed, payload);
}

void emit_floating_text_visibility_changed(platform::AppHandle& app, bool enabled) {
    emit_dropping_failure(app, names::floating_text_visibility_changed, nlohmann::json(enabled));
}

void emit_device_fallback(platform::AppHandle& app, std::optional<std::string> device) {
    if (!app.has_window(platform::main_window_label)) return;
    // Only an absent name selects the default label; a name that is present but empty is used as
    // it is.
    std::string label = device ? std::move(*device) : std::string("默认设备");
    std::string notice = "选中的麦克风不可用，已切换到: " + label;
    // The notice already holds its own copy of the label, so the label can be moved here. Building
    // the notice after this move would lose the name.
    emit_app_event(app, AppEvent::device_fallback(std::move(notice), std::move(label)));
}

void emit_power_mode_changed(platform::AppHandle& app,
                             const std::optional<std::string>& config_id) {
    emit_dropping_failure(app, names::power_mode_changed,
                          config_id ? nlohmann::json(*config_id) : nlohmann::json(nullptr));
}

nlohmann::json auth_changed_payload(bool logged_in, std::optional<std::string> email) {
    nlohmann::json out = nlohmann::json::object();
    out["isLoggedIn"] = logged_in;
    // The address does not depend on the flag: one passed with `logged_in` false is still sent.
    out["email"] = email ? nlohmann::json(std::move(*email)) : nlohmann::json(nullptr);
    return out;
}

nlohmann::json security_warning_payload() {
    nlohmann::json out = nlohmann::json::object();
    out["type"] = "keyring_unavailable";
    out["message"] = "系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。";
    return out;
}

nlohmann::json unsaved_stores_payload(const std::vector<core::fs::UnsavedStore>& stores) {
    // Starting from an explicit array makes an empty list come out as []; a default-constructed
    // json would be null.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& store : stores) {
        nlohmann::json item = nlohmann::json::object();
        item["store"] = store.store;
        item["reason"] = store.reason;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace orvane::events
