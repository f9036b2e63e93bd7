#include "settings/settings_record.hpp"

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

settings::AppSettings Codec<settings::AppSettings>::read(const Value& v) {
    settings::AppSettings s;
    read_struct(v, "AppSettings",
                {
                    required("server_url", s.server_url),
                    required("asr_language", s.asr_language),
                    required("audio_encoding", s.audio_encoding),
                    required("auto_punctuation", s.auto_punctuation),
                    required("recording_mode", s.recording_mode),
                    required("shortcut", s.shortcut),
                    defaulted("show_in_dock", s.show_in_dock),
                    defaulted("show_text_in_floating_window", s.show_text_in_floating_window),
                    optional("input_device", s.input_device),
                    optional("preferred_ai_provider", s.preferred_ai_provider),
                    optional("preferred_ai_model", s.preferred_ai_model),
                    optional("preferred_asr_provider", s.preferred_asr_provider),
                    defaulted("ui_language", s.ui_language),
                });
    return s;
}

nlohmann::ordered_json Codec<settings::AppSettings>::write(const settings::AppSettings& s) {
    auto opt = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["server_url"] = s.server_url;
    j["asr_language"] = s.asr_language;
    j["audio_encoding"] = s.audio_encoding;
    j["auto_punctuation"] = s.auto_punctuation;
    j["recording_mode"] = s.recording_mode;
    j["shortcut"] = s.shortcut;
    j["show_in_dock"] = s.show_in_dock;
    j["show_text_in_floating_window"] = s.show_text_in_floating_window;
    j["input_device"] = opt(s.input_device);
    j["preferred_ai_provider"] = opt(s.preferred_ai_provider);
    j["preferred_ai_model"] = opt(s.preferred_ai_model);
    j["preferred_asr_provider"] = opt(s.preferred_asr_provider);
    j["ui_language"] = s.ui_language;
    return j;
}

}  // namespace orvane::core::json
