/*
 * Turns a recording context into the JSON value that send_start_recording puts in its message's
 * data. The to_value overload for the whole context calls the overloads for its parts, and each
 * returns a fresh object without touching its input. Absence takes two forms here: put_if drops
 * the key, while or_null keeps it with a null.
 */
#include "network/recording_context_records.hpp"

namespace orvane::network {
namespace {

// Adds `key` only when the value is present ("omitted when absent").
void put_if(nlohmann::json& j, const char* key, const std::optional<std::string>& v) {
    // A present but empty string is still written, as "".
    if (v) j[key] = *v;
}

// For optional strings the plain overload above wins over this template, which handles the nested
// records through their own to_value.
template <class Record>
void put_if(nlohmann::json& j, const char* key, const std::optional<Record>& v) {
    if (v) j[key] = to_value(*v);
}

// Adds `key` always, null when absent.
nlohmann::json or_null(const std::optional<std::string>& v) {
    // Both branches are spelled as json because the conditional needs one common type.
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json to_value(const AudioContext& c) {
    nlohmann::json j = nlohmann::json::object();
    j["sample_rate"] = c.sample_rate;
    j["channels"] = c.channels;
    j["encoding"] = c.encoding;
    j["chunk_duration_ms"] = c.chunk_duration_ms;
    return j;
}

nlohmann::json to_value(const AppContext& c) {
    // Starting from object() matters when nothing is added: with both names absent the result is
    // {}, whereas a default-constructed json would stay null.
    nlohmann::json j = nlohmann::json::object();
    put_if(j, "package_name", c.package_name);
    put_if(j, "app_name", c.app_name);
    return j;
}

nlohmann::json to_value(const TextContext& c) {
    nlohmann::json j = nlohmann::json::object();
    j["text_before_cursor"] = or_null(c.text_before_cursor);
    j["text_after_cursor"] = or_null(c.text_after_cursor);
    j["selected_text"] = or_null(c.selected_text);
    j["cursor_position"] = c.cursor_position;
    return j;
}

nlohmann::json to_value(const AsrContext& c) {
    nlohmann::json j = nlohmann::json::object();
    j["language"] = c.language;
    return j;
}

nlohmann::json to_value(const VocabularyContext& c) {
    nlohmann::json j = nlohmann::json::object();
    if (!c.names.empty()) j["names"] = c.names;
    if (!c.terms.empty()) j["terms"] = c.terms;
    // A default-constructed json is null, so a map nobody filled in is left out.
    if (!c.corrections.is_null()) j["corrections"] = c.corrections;
    if (!c.abbreviations.is_null()) j["abbreviations"] = c.abbreviations;
    return j;
}

nlohmann::json to_value(const AsrEnhancementContext& c) {
    nlohmann::json j = nlohmann::json::object();
    put_if(j, "hotwords", c.hotwords);
    put_if(j, "prompt", c.prompt);
    // Only the optional itself is tested, so a present vocabulary with nothing in it is written as
    // {}.
    put_if(j, "vocabulary", c.vocabulary);
    put_if(j, "prompt_preset", c.prompt_preset);
    put_if(j, "prompt_template_id", c.prompt_template_id);
    put_if(j, "llm_system_prompt", c.llm_system_prompt);
    return j;
}

nlohmann::json to_value(const RecordingContext& c) {
    nlohmann::json j = nlohmann::json::object();
    // These four parts are plain members, so their keys appear in every context; the five below
    // depend on their optionals.
    j["audio_context"] = to_value(c.audio_context);
    j["app_context"] = to_value(c.app_context);
    j["text_context"] = to_value(c.text_context);
    j["asr_context"] = to_value(c.asr_context);
    put_if(j, "vocabulary_context", c.vocabulary_context);
    put_if(j, "ai_provider", c.ai_provider);
    put_if(j, "ai_model", c.ai_model);
    put_if(j, "asr_provider", c.asr_provider);
    put_if(j, "asr_enhancement", c.asr_enhancement);
    return j;
}

}  // namespace orvane::network
