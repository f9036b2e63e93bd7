/*
 * Turns an AppEvent into a JSON object with a `type` string and a `payload` whose shape depends on
 * the kind.
 */
#include "events/app_event.hpp"

namespace orvane::events {

const char* app_event_type(AppEvent::Kind kind) {
    switch (kind) {
        case AppEvent::Kind::Transcript: return "transcript";
        case AppEvent::Kind::AiDelta: return "ai_delta";
        case AppEvent::Kind::AiComplete: return "ai_complete";
        case AppEvent::Kind::Info: return "info";
        case AppEvent::Kind::DeviceFallback: return "device_fallback";
    }
    // Reached only by a value that matches no enumerator, because every named kind returns inside
    // the switch.
    return "info";
}

nlohmann::json app_event_payload(AppEvent event) {
    nlohmann::json payload;
    if (event.kind == AppEvent::Kind::DeviceFallback) {
        payload = nlohmann::json::object();
        payload["message"] = std::move(event.text);
        payload["device"] = std::move(event.device);
    } else {
        payload = std::move(event.text);
    }
    nlohmann::json out = nlohmann::json::object();
    // Only the strings were moved out of `event`, so `kind` still holds its value here.
    out["type"] = app_event_type(event.kind);
    out["payload"] = std::move(payload);
    return out;
}

}  // namespace orvane::events
