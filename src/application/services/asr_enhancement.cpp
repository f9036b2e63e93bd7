/*
 * Joins the hints of the current power mode session with the caller's vocabulary context into one
 * record for a recording. The session leads to a stored configuration, whose settings supply the
 * prompt fields directly and, if they hold a vocabulary, have it merged over the context's.
 * Without usable settings the context passes through alone, and with nothing set on either side
 * there is no record.
 */
#include "application/services/asr_enhancement.hpp"

#include "core/logging/logging.hpp"
#include "power_mode/power_mode_storage.hpp"

namespace orvane::application::services {
namespace {

// The member pointer lets one function join both corrections and abbreviations. For example, {a:
// x, b: y} in the context and {b: z} in the mode give {a: x, b: z}.
nlohmann::json merged_map(const std::optional<network::VocabularyContext>& context,
                          nlohmann::json network::VocabularyContext::*member,
                          const std::unordered_map<std::string, std::string>& mode) {
    nlohmann::json out = nlohmann::json::object();  // members kept sorted by key
    // A value that is not a JSON object, such as null, adds nothing.
    if (context && (*context.*member).is_object()) {
        for (const auto& [key, value] : (*context.*member).items()) out[key] = value;
    }
    // Written last so that the mode's entry replaces the context's.
    for (const auto& [key, value] : mode) out[key] = value;
    return out;
}

}  // namespace

network::VocabularyContext merge_vocabulary(
    const std::optional<network::VocabularyContext>& context,
    const power_mode::SpaceVocabulary& mode) {
    network::VocabularyContext merged;
    if (context) {
        merged.names = context->names;
        merged.terms = context->terms;
    }
    // Plain appending: a name or term present on both sides appears twice.
    merged.names.insert(merged.names.end(), mode.names.begin(), mode.names.end());
    merged.terms.insert(merged.terms.end(), mode.terms.begin(), mode.terms.end());
    merged.corrections =
        merged_map(context, &network::VocabularyContext::corrections, mode.corrections);
    merged.abbreviations =
        merged_map(context, &network::VocabularyContext::abbreviations, mode.abbreviations);
    return merged;
}

std::optional<network::AsrEnhancementContext> build_asr_enhancement(
    const power_mode::PowerModeStorage& power_modes,
    const std::optional<network::VocabularyContext>& vocabulary) {
    static const auto log =
        core::logging::logger("orvane::application::services::recording_service");

    // Stays empty both when no session is current and when the session's configuration is not
    // found; the two cases are then treated alike.
    std::optional<power_mode::PowerModeSettings> settings;
    if (auto session = power_modes.current_session()) {
        if (auto config = power_modes.get_by_id(session->config_id))
            settings = std::move(config->settings);
    }

    network::AsrEnhancementContext result;
    if (!settings) {
        if (!vocabulary) return std::nullopt;
        result.vocabulary = vocabulary;
    } else {
        const auto& s = *settings;
        // A vocabulary that is set but has no entries still takes this branch, so a record is
        // returned.
        if (s.vocabulary) {
            result.vocabulary = merge_vocabulary(vocabulary, *s.vocabulary);
        } else {
            // Tests whether fields are set, not whether they hold text: an empty prompt string is
            // enough to yield a record.
            if (!vocabulary && !s.asr_hotwords && !s.asr_prompt && !s.prompt_preset &&
                !s.prompt_template_id && !s.llm_system_prompt) {
                return std::nullopt;
            }
            result.vocabulary = vocabulary;
        }
        result.hotwords = s.asr_hotwords;
        result.prompt = s.asr_prompt;
        result.prompt_preset = s.prompt_preset;
        result.prompt_template_id = s.prompt_template_id;
        result.llm_system_prompt = s.llm_system_prompt;
    }

    // Used for the log line only, where an empty string counts as absent; the record keeps it as
    // it is.
    auto non_empty = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    log->info(
        "Built ASR enhancement: hotwords={}, prompt={}, preset={}, template_id={}, llm_prompt={}, "
        "vocab={}",
        non_empty(result.hotwords), non_empty(result.prompt), result.prompt_preset.value_or("none"),
        result.prompt_template_id.value_or("none"),
        result.llm_system_prompt ? result.llm_system_prompt->size() : 0,
        result.vocabulary.has_value());
    return result;
}

}  // namespace orvane::application::services
