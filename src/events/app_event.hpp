#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvane::events {

// The value carried by `app-event`. The four text kinds use `text`; a device
// fallback carries the notice in `text` and the device label in `device`.
struct AppEvent {
    enum class Kind { Transcript, AiDelta, AiComplete, Info, DeviceFallback };

    Kind kind = Kind::Info;
    std::string text;
    std::string device;

    static AppEvent transcript(std::string text) { return {Kind::Transcript, std::move(text), {}}; }
    static AppEvent ai_delta(std::string text) { return {Kind::AiDelta, std::move(text), {}}; }
    static AppEvent ai_complete(std::string text) { return {Kind::AiComplete, std::move(text), {}}; }
    static AppEvent info(std::string text) { return {Kind::Info, std::move(text), {}}; }
    static AppEvent device_fallback(std::string message, std::string device) {
        return {Kind::DeviceFallback, std::move(message), std::move(device)};
    }

    bool operator==(const AppEvent&) const = default;
};

// The name under which a kind travels in the payload's `type`.
const char* app_event_type(AppEvent::Kind kind);

// {"payload": ..., "type": ...}: the text as a string, or for a device fallback
// the object {"device": label, "message": notice}.
nlohmann::json app_event_payload(AppEvent event);

}  // namespace orvane::events
