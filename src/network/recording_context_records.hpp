#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The context sent as the `data` of `start_recording`: what the recording
// that follows is. The program only writes it. Its JSON form is a run-time
// value (nlohmann::json), so the members of every object come out sorted by
// key in byte order, not in declaration order.
namespace orvane::network {

struct AudioContext {
    std::uint32_t sample_rate = 16000;
    std::uint8_t channels = 1;
    std::string encoding;  // "opus" or "pcm_16bit"
    std::uint32_t chunk_duration_ms = 20;
};

// Both members are left out when absent.
struct AppContext {
    std::optional<std::string> package_name;
    std::optional<std::string> app_name;
};

// The three texts are written as null when absent.
struct TextContext {
    std::optional<std::string> text_before_cursor;
    std::optional<std::string> text_after_cursor;
    std::optional<std::string> selected_text;
    std::uint32_t cursor_position = 0;
};

struct AsrContext {
    std::string language;
};

// Empty lists and null maps are left out; an empty map object is written.
// `corrections` and `abbreviations` map a term to its display form.
struct VocabularyContext {
    std::vector<std::string> names;
    std::vector<std::string> terms;
    nlohmann::json corrections;    // null or an object of strings
    nlohmann::json abbreviations;  // null or an object of strings
};

// Every member is left out when absent.
struct AsrEnhancementContext {
    std::optional<std::string> hotwords;
    std::optional<std::string> prompt;
    std::optional<VocabularyContext> vocabulary;
    std::optional<std::string> prompt_preset;
    std::optional<std::string> prompt_template_id;
    std::optional<std::string> llm_system_prompt;
};

struct RecordingContext {
    AudioContext audio_context;
    AppContext app_context;
    TextContext text_context;
    AsrContext asr_context;
    std::optional<VocabularyContext> vocabulary_context;
    std::optional<std::string> ai_provider;
    std::optional<std::string> ai_model;
    std::optional<std::string> asr_provider;
    std::optional<AsrEnhancementContext> asr_enhancement;
};

nlohmann::json to_value(const AudioContext& c);
nlohmann::json to_value(const AppContext& c);
nlohmann::json to_value(const TextContext& c);
nlohmann::json to_value(const AsrContext& c);
nlohmann::json to_value(const VocabularyContext& c);
nlohmann::json to_value(const AsrEnhancementContext& c);
nlohmann::json to_value(const RecordingContext& c);

}  // namespace orvane::network
