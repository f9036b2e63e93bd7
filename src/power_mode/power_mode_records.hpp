#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json/record.hpp"

// The records of a power mode ("Space") and the running session. Members are
// declared in the order of their JSON keys; every member is always written,
// absent values as null.
namespace orvane::power_mode {

struct AppConfig {
    std::string id;
    std::string bundle_identifier;
    std::string app_name;
    bool operator==(const AppConfig&) const = default;
};

struct UrlConfig {
    std::string id;
    std::string url;
    bool operator==(const UrlConfig&) const = default;
};

// A mode's own vocabulary. The maps are unordered: their written order is the
// map's and may change between runs.
struct SpaceVocabulary {
    std::vector<std::string> names;
    std::vector<std::string> terms;
    std::unordered_map<std::string, std::string> corrections;
    std::unordered_map<std::string, std::string> abbreviations;
    bool operator==(const SpaceVocabulary&) const = default;
};

// The first eight members override settings; the last six are recognition
// hints. Every member absent means: no override, no hint.
struct PowerModeSettings {
    std::optional<std::string> asr_language;
    std::optional<bool> auto_punctuation;
    std::optional<std::string> audio_encoding;
    std::optional<std::string> recording_mode;
    std::optional<std::string> input_device;
    std::optional<std::string> preferred_ai_provider;
    std::optional<std::string> preferred_ai_model;
    std::optional<std::string> preferred_asr_provider;
    std::optional<std::string> asr_hotwords;
    std::optional<std::string> asr_prompt;
    std::optional<std::string> prompt_preset;
    std::optional<std::string> prompt_template_id;
    std::optional<std::string> llm_system_prompt;
    std::optional<SpaceVocabulary> vocabulary;
    bool operator==(const PowerModeSettings&) const = default;
};

struct PowerModeConfig {
    std::string id;
    std::string name;
    std::string emoji;
    std::optional<std::string> icon;
    std::vector<AppConfig> app_configs;
    std::vector<UrlConfig> url_configs;
    PowerModeSettings settings;
    bool is_enabled = true;
    bool is_default = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const PowerModeConfig&) const = default;
};

// The running session; written to power_mode_session.json, never read.
struct PowerModeSession {
    std::string config_id;
    PowerModeSettings original_settings;  // the user's eight values; hints absent
    std::int64_t started_at = 0;
    bool operator==(const PowerModeSession&) const = default;
};

// The current time for created_at / updated_at / started_at: whole seconds
// since 1970, 0 when the clock reads earlier.
std::int64_t now_secs();

}  // namespace orvane::power_mode

namespace orvane::core::json {

template <>
struct Codec<power_mode::AppConfig> {
    static power_mode::AppConfig read(const Value& v);
    static nlohmann::ordered_json write(const power_mode::AppConfig& c);
};
template <>
struct Codec<power_mode::UrlConfig> {
    static power_mode::UrlConfig read(const Value& v);
    static nlohmann::ordered_json write(const power_mode::UrlConfig& c);
};
template <>
struct Codec<power_mode::SpaceVocabulary> {
    static power_mode::SpaceVocabulary read(const Value& v);
    static nlohmann::ordered_json write(const power_mode::SpaceVocabulary& c);
};
template <>
struct Codec<power_mode::PowerModeSettings> {
    static power_mode::PowerModeSettings read(const Value& v);
    static nlohmann::ordered_json write(const power_mode::PowerModeSettings& c);
};
template <>
struct Codec<power_mode::PowerModeConfig> {
    static power_mode::PowerModeConfig read(const Value& v);
    static nlohmann::ordered_json write(const power_mode::PowerModeConfig& c);
};
// Written only.
template <>
struct Codec<power_mode::PowerModeSession> {
    static nlohmann::ordered_json write(const power_mode::PowerModeSession& s);
};

}  // namespace orvane::core::json
