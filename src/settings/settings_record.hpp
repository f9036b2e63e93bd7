#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"

namespace orvane::settings {

// The value `ui_language` takes when a settings file lacks it: the user
// interface follows the system language.
inline std::string default_ui_language() { return "system"; }

// The `server_url` of a new record: the build setting ORVANE_DEFAULT_SERVER_URL,
// compiled into one source file only, so that changing it rebuilds that file
// and not every file that includes this header.
std::string default_server_url();

// The user's settings, mirrored in settings.json. Members are declared (and
// written) in the order of the file.
struct AppSettings {
    std::string server_url = default_server_url();
    std::string asr_language = "zh";
    std::string audio_encoding = "opus";  // "opus" or "pcm"
    bool auto_punctuation = true;
    std::string recording_mode = "toggle";  // "toggle" or "hold"; shown only
    std::string shortcut = "Control+Space";
    bool show_in_dock = true;
    bool show_text_in_floating_window = false;
    std::optional<std::string> input_device;  // absent: the system's default microphone
    std::optional<std::string> preferred_ai_provider;
    std::optional<std::string> preferred_ai_model;
    std::optional<std::string> preferred_asr_provider;
    std::string ui_language = default_ui_language();  // "zh", "en", "ja" or "system"

    bool operator==(const AppSettings&) const = default;
};

// The WebSocket base for a server URL: every "http://" becomes "ws://", then
// every "https://" becomes "wss://". Case-sensitive on purpose: the stored
// text is converted as written.
std::string to_websocket_url(std::string_view server_url);

}  // namespace orvane::settings

namespace orvane::core::json {

template <>
struct Codec<settings::AppSettings> {
    static settings::AppSettings read(const Value& v);
    static nlohmann::ordered_json write(const settings::AppSettings& s);
};

}  // namespace orvane::core::json
