/*
 * Maps the settings record to and from JSON, and supplies the default service URL and the
 * WebSocket form of a server URL. Reading and writing go through one constant field table, so a
 * field added there is handled in both directions.
 */
#include "settings/settings_record.hpp"

#include "core/json/record_table.hpp"

// The build defines the default service URL for this file alone; only the
// stand-alone fuzzer build, which reads records and never uses the default,
// compiles it without.
#ifndef ORVANE_DEFAULT_SERVER_URL
#define ORVANE_DEFAULT_SERVER_URL "https://api.orvane.example"
#endif

namespace orvane::settings {

std::string default_server_url() { return ORVANE_DEFAULT_SERVER_URL; }
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so that a replacement is not searched again. The
        // search text must not be empty: it would match at each position and the loop would not
        // end.
        pos += to.size();
    }
    return text;
}

}  // namespace

std::string to_websocket_url(std::string_view server_url) {
    return replace_all(replace_all(std::string(server_url), "http://", "ws://"), "https://",
                       "wss://");
}

}  // namespace orvane::settings

namespace orvane::core::json {

using settings::AppSettings;

namespace {

// The strings are the keys in the file, so renaming one changes the file format, while renaming a
// member does not.
constexpr auto app_settings = record<AppSettings, "AppSettings">({
    required<&AppSettings::server_url>("server_url"),
    required<&AppSettings::asr_language>("asr_language"),
    required<&AppSettings::audio_encoding>("audio_encoding"),
    required<&AppSettings::auto_punctuation>("auto_punctuation"),
    required<&AppSettings::recording_mode>("recording_mode"),
    required<&AppSettings::shortcut>("shortcut"),
    defaulted<&AppSettings::show_in_dock>("show_in_dock"),
    defaulted<&AppSettings::show_text_in_floating_window>("show_text_in_floating_window"),
    optional<&AppSettings::input_device>("input_device"),
    optional<&AppSettings::preferred_ai_provider>("preferred_ai_provider"),
    optional<&AppSettings::preferred_ai_model>("preferred_ai_model"),
    optional<&AppSettings::preferred_asr_provider>("preferred_asr_provider"),
    defaulted<&AppSettings::ui_language>("ui_language"),
});

}  // namespace

AppSettings Codec<AppSettings>::read(const Value& v) { return app_settings.read(v); }

nlohmann::ordered_json Codec<AppSettings>::write(const AppSettings& s) {
    return app_settings.write(s);
}

}  // namespace orvane::core::json
