/*
 * Turns the power mode records into JSON and back. A constexpr table for each record ties its JSON
 * keys to struct members, and the `Codec` functions declared in the header hand their work to
 * these tables. `PowerModeConfig` is the exception on the way in: its times are filled from the
 * clock before the table is applied. Sessions go one way only, from memory to JSON.
 */
#include "power_mode/power_mode_records.hpp"

#include "core/clock.hpp"
#include "core/json/record_table.hpp"

namespace orvane::power_mode {

// The clock counts in an unsigned type while the records store signed seconds. A count above
// INT64_MAX, such as 9223372036854775808, is held at INT64_MAX, because a plain cast would turn it
// negative.
std::int64_t now_secs() {
    const std::uint64_t secs = core::unix_now_secs();
    return secs > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                        : static_cast<std::int64_t>(secs);
}

}  // namespace orvane::power_mode

namespace orvane::core::json {

using namespace power_mode;

namespace {

// The tables built with `record_or_array` also take a positional form, so the order of the entries
// carries meaning there: swapping two lines would assign old positional data to the wrong members.
constexpr auto app_config = record_or_array<AppConfig, "AppConfig">({
    required<&AppConfig::id>("id"),
    required<&AppConfig::bundle_identifier>("bundle_identifier"),
    required<&AppConfig::app_name>("app_name"),
});

constexpr auto url_config = record_or_array<UrlConfig, "UrlConfig">({
    required<&UrlConfig::id>("id"),
    required<&UrlConfig::url>("url"),
});

// All four parts are defaulted, so a vocabulary that names only some of them is still readable.
constexpr auto space_vocabulary = record_or_array<SpaceVocabulary, "SpaceVocabulary">({
    defaulted<&SpaceVocabulary::names>("names"),
    defaulted<&SpaceVocabulary::terms>("terms"),
    defaulted<&SpaceVocabulary::corrections>("corrections"),
    defaulted<&SpaceVocabulary::abbreviations>("abbreviations"),
});

// In the positional form the eight overrides must be there (null allowed); the
// six hints may be left off.
constexpr auto power_mode_settings = record_or_array<PowerModeSettings, "PowerModeSettings">({
    optional<&PowerModeSettings::asr_language>("asr_language"),
    optional<&PowerModeSettings::auto_punctuation>("auto_punctuation"),
    optional<&PowerModeSettings::audio_encoding>("audio_encoding"),
    optional<&PowerModeSettings::recording_mode>("recording_mode"),
    optional<&PowerModeSettings::input_device>("input_device"),
    optional<&PowerModeSettings::preferred_ai_provider>("preferred_ai_provider"),
    optional<&PowerModeSettings::preferred_ai_model>("preferred_ai_model"),
    optional<&PowerModeSettings::preferred_asr_provider>("preferred_asr_provider"),
    defaulted<&PowerModeSettings::asr_hotwords>("asr_hotwords"),
    defaulted<&PowerModeSettings::asr_prompt>("asr_prompt"),
    defaulted<&PowerModeSettings::prompt_preset>("prompt_preset"),
    defaulted<&PowerModeSettings::prompt_template_id>("prompt_template_id"),
    defaulted<&PowerModeSettings::llm_system_prompt>("llm_system_prompt"),
    defaulted<&PowerModeSettings::vocabulary>("vocabulary"),
});

// Only the identity of a mode (id, name, emoji) is required. The other keys may be missing, and
// the member then keeps the value it had before reading: `is_enabled` stays true and `is_default`
// stays false.
constexpr auto power_mode_config = record_or_array<PowerModeConfig, "PowerModeConfig">({
    required<&PowerModeConfig::id>("id"),
    required<&PowerModeConfig::name>("name"),
    required<&PowerModeConfig::emoji>("emoji"),
    defaulted<&PowerModeConfig::icon>("icon"),
    defaulted<&PowerModeConfig::app_configs>("app_configs"),
    defaulted<&PowerModeConfig::url_configs>("url_configs"),
    defaulted<&PowerModeConfig::settings>("settings"),
    defaulted<&PowerModeConfig::is_enabled>("is_enabled"),
    defaulted<&PowerModeConfig::is_default>("is_default"),
    defaulted<&PowerModeConfig::created_at>("created_at"),
    defaulted<&PowerModeConfig::updated_at>("updated_at"),
});

// Written only: the reading rules do not apply.
constexpr auto power_mode_session = record<PowerModeSession, "PowerModeSession">({
    required<&PowerModeSession::config_id>("config_id"),
    required<&PowerModeSession::original_settings>("original_settings"),
    required<&PowerModeSession::started_at>("started_at"),
});

}  // namespace

AppConfig Codec<AppConfig>::read(const Value& v) { return app_config.read(v); }

nlohmann::ordered_json Codec<AppConfig>::write(const AppConfig& c) { return app_config.write(c); }

UrlConfig Codec<UrlConfig>::read(const Value& v) { return url_config.read(v); }

nlohmann::ordered_json Codec<UrlConfig>::write(const UrlConfig& c) { return url_config.write(c); }

SpaceVocabulary Codec<SpaceVocabulary>::read(const Value& v) { return space_vocabulary.read(v); }

nlohmann::ordered_json Codec<SpaceVocabulary>::write(const SpaceVocabulary& s) {
    return space_vocabulary.write(s);
}

PowerModeSettings Codec<PowerModeSettings>::read(const Value& v) {
    return power_mode_settings.read(v);
}

nlohmann::ordered_json Codec<PowerModeSettings>::write(const PowerModeSettings& s) {
    return power_mode_settings.write(s);
}

PowerModeConfig Codec<PowerModeConfig>::read(const Value& v) {
    PowerModeConfig c;
    // Missing times are the time of reading, each taken on its own.
    c.created_at = now_secs();
    c.updated_at = now_secs();
    // `read_into` fills the object that already carries the two times, so a key that is present
    // replaces its time and a missing one leaves it. Input with `created_at` 1700000000 and no
    // `updated_at` keeps 1700000000 for the first and gets the current time for the second.
    // Filling the times after this call would overwrite stored ones.
    power_mode_config.read_into(v, c);
    return c;
}

nlohmann::ordered_json Codec<PowerModeConfig>::write(const PowerModeConfig& c) {
    return power_mode_config.write(c);
}

nlohmann::ordered_json Codec<PowerModeSession>::write(const PowerModeSession& s) {
    return power_mode_session.write(s);
}

}  // namespace orvane::core::json
