#include "power_mode/power_mode_records.hpp"

#include "core/clock.hpp"

namespace orvane::power_mode {

std::int64_t now_secs() {
    const std::uint64_t secs = core::unix_now_secs();
    return secs > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                        : static_cast<std::int64_t>(secs);
}

}  // namespace orvane::power_mode

namespace orvane::core::json {

using namespace power_mode;

AppConfig Codec<AppConfig>::read(const Value& v) {
    AppConfig c;
    read_struct_or_array(v, "AppConfig",
                         {
                             required("id", c.id),
                             required("bundle_identifier", c.bundle_identifier),
                             required("app_name", c.app_name),
                         });
    return c;
}

nlohmann::ordered_json Codec<AppConfig>::write(const AppConfig& c) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = c.id;
    j["bundle_identifier"] = c.bundle_identifier;
    j["app_name"] = c.app_name;
    return j;
}

UrlConfig Codec<UrlConfig>::read(const Value& v) {
    UrlConfig c;
    read_struct_or_array(v, "UrlConfig", {required("id", c.id), required("url", c.url)});
    return c;
}

nlohmann::ordered_json Codec<UrlConfig>::write(const UrlConfig& c) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = c.id;
    j["url"] = c.url;
    return j;
}

SpaceVocabulary Codec<SpaceVocabulary>::read(const Value& v) {
    SpaceVocabulary s;
    read_struct_or_array(v, "SpaceVocabulary",
                         {
                             defaulted("names", s.names),
                             defaulted("terms", s.terms),
                             defaulted("corrections", s.corrections),
                             defaulted("abbreviations", s.abbreviations),
                         });
    return s;
}

nlohmann::ordered_json Codec<SpaceVocabulary>::write(const SpaceVocabulary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["names"] = encode(s.names);
    j["terms"] = encode(s.terms);
    j["corrections"] = encode(s.corrections);
    j["abbreviations"] = encode(s.abbreviations);
    return j;
}

PowerModeSettings Codec<PowerModeSettings>::read(const Value& v) {
    PowerModeSettings s;
    // In the positional form the eight overrides must be there (null allowed);
    // the six hints may be left off.
    read_struct_or_array(v, "PowerModeSettings",
                         {
                             optional("asr_language", s.asr_language),
                             optional("auto_punctuation", s.auto_punctuation),
                             optional("audio_encoding", s.audio_encoding),
                             optional("recording_mode", s.recording_mode),
                             optional("input_device", s.input_device),
                             optional("preferred_ai_provider", s.preferred_ai_provider),
                             optional("preferred_ai_model", s.preferred_ai_model),
                             optional("preferred_asr_provider", s.preferred_asr_provider),
                             defaulted("asr_hotwords", s.asr_hotwords),
                             defaulted("asr_prompt", s.asr_prompt),
                             defaulted("prompt_preset", s.prompt_preset),
                             defaulted("prompt_template_id", s.prompt_template_id),
                             defaulted("llm_system_prompt", s.llm_system_prompt),
                             defaulted("vocabulary", s.vocabulary),
                         });
    return s;
}

nlohmann::ordered_json Codec<PowerModeSettings>::write(const PowerModeSettings& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["asr_language"] = encode(s.asr_language);
    j["auto_punctuation"] = encode(s.auto_punctuation);
    j["audio_encoding"] = encode(s.audio_encoding);
    j["recording_mode"] = encode(s.recording_mode);
    j["input_device"] = encode(s.input_device);
    j["preferred_ai_provider"] = encode(s.preferred_ai_provider);
    j["preferred_ai_model"] = encode(s.preferred_ai_model);
    j["preferred_asr_provider"] = encode(s.preferred_asr_provider);
    j["asr_hotwords"] = encode(s.asr_hotwords);
    j["asr_prompt"] = encode(s.asr_prompt);
    j["prompt_preset"] = encode(s.prompt_preset);
    j["prompt_template_id"] = encode(s.prompt_template_id);
    j["llm_system_prompt"] = encode(s.llm_system_prompt);
    j["vocabulary"] = encode(s.vocabulary);
    return j;
}

PowerModeConfig Codec<PowerModeConfig>::read(const Value& v) {
    PowerModeConfig c;
    // Missing times are the time of reading, each taken on its own.
    c.created_at = now_secs();
    c.updated_at = now_secs();
    read_struct_or_array(v, "PowerModeConfig",
                         {
                             required("id", c.id),
                             required("name", c.name),
                             required("emoji", c.emoji),
                             defaulted("icon", c.icon),
                             defaulted("app_configs", c.app_configs),
                             defaulted("url_configs", c.url_configs),
                             defaulted("settings", c.settings),
                             defaulted("is_enabled", c.is_enabled),
                             defaulted("is_default", c.is_default),
                             defaulted("created_at", c.created_at),
                             defaulted("updated_at", c.updated_at),
                         });
    return c;
}

nlohmann::ordered_json Codec<PowerModeConfig>::write(const PowerModeConfig& c) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["emoji"] = c.emoji;
    j["icon"] = encode(c.icon);
    j["app_configs"] = encode(c.app_configs);
    j["url_configs"] = encode(c.url_configs);
    j["settings"] = encode(c.settings);
    j["is_enabled"] = c.is_enabled;
    j["is_default"] = c.is_default;
    j["created_at"] = c.created_at;
    j["updated_at"] = c.updated_at;
    return j;
}

nlohmann::ordered_json Codec<PowerModeSession>::write(const PowerModeSession& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["config_id"] = s.config_id;
    j["original_settings"] = encode(s.original_settings);
    j["started_at"] = s.started_at;
    return j;
}

}  // namespace orvane::core::json
