/*
 * Pins the exact JSON text of the recording context and its parts by building fixture records and
 * comparing what they turn into with string literals. One fixture sets only the encoding and the
 * language, the other also fills the optional parts. Both go through to_value and then to_compact
 * or to_pretty, and the last test wraps the small one in a message with encode_json_message. Since
 * whole strings are compared, a change in key order, in an omitted member or in a written null
 * fails a test. The fixtures are functions returning fresh values, so the tests share no state.
 */
#include "network/recording_context_records.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "network/message_records.hpp"

namespace orvane::network {
namespace {

using core::json::to_compact;
using core::json::to_pretty;

// The lists keep insertion order, while the two maps are nlohmann::json objects, whose default
// form sorts by key. So "cube" is expected before "kube" although it is inserted later.
VocabularyContext full_vocabulary() {
    VocabularyContext v;
    v.names = {"Zoë", "Ann"};  // kept in the builder's order
    v.terms = {"Kubernetes"};
    v.corrections = nlohmann::json::object();
    v.corrections["kube"] = "Kube";
    v.corrections["cube"] = "Kubernetes";
    v.corrections["kube"] = "Kubernetes";  // the term put in last wins
    v.abbreviations = {{"k8s", "Kubernetes"}};
    return v;
}

// Sets just what the small case needs. The 1 channel, 20 ms chunks, 16000 sample rate and cursor 0
// in the expected text are therefore the records' own defaults, and changing one breaks these
// literals.
RecordingContext minimal() {
    RecordingContext c;
    c.audio_context.encoding = "pcm_16bit";
    c.asr_context.language = "zh";
    return c;
}

RecordingContext full() {
    RecordingContext c;
    c.audio_context.encoding = "opus";
    c.app_context = {"com.example.editor", "Editor"};
    // Positional order is before, after, selected, cursor, which differs from the sorted key order
    // in the output. The four values are distinct, so a mix-up shows.
    c.text_context = {"ab", "cd", "x", 2};
    c.asr_context.language = "yue";
    c.vocabulary_context = full_vocabulary();
    c.ai_provider = "openai";
    c.ai_model = "gpt-4o";
    c.asr_provider = "whisper";
    AsrEnhancementContext e;
    e.hotwords = "a,b";
    e.prompt = "p";
    // Null maps and an empty terms list are left out when written, so this nested vocabulary
    // becomes just {"names":["N"]}.
    e.vocabulary = VocabularyContext{{"N"}, {}, nullptr, nullptr};
    e.prompt_preset = "pp";
    e.prompt_template_id = "t1";
    e.llm_system_prompt = "sys";
    c.asr_enhancement = e;
    return c;
}

// Shows two ways of treating absence side by side: an unset app, vocabulary or enhancement member
// vanishes, giving {}, whereas the text context keeps its keys and writes null. An empty map that
// is set still appears as {}, unlike a null one.
TEST(RecordingContextJson, EveryRecordFullAndMinimalCompact) {
    struct Case {
        const char* name;
        nlohmann::json value;
        std::string compact;
    };
    // One optional set among unset ones proves that each is left out on its own, not as a group.
    AsrEnhancementContext prompt_only;
    prompt_only.prompt = "only";
    const std::vector<Case> cases = {
        {"audio", to_value(minimal().audio_context),
         R"({"channels":1,"chunk_duration_ms":20,"encoding":"pcm_16bit","sample_rate":16000})"},
        {"app minimal", to_value(AppContext{}), "{}"},
        {"app full", to_value(full().app_context),
         R"({"app_name":"Editor","package_name":"com.example.editor"})"},
        {"text minimal", to_value(TextContext{}),
         R"({"cursor_position":0,"selected_text":null,"text_after_cursor":null,"text_before_cursor":null})"},
        {"text full", to_value(full().text_context),
         R"({"cursor_position":2,"selected_text":"x","text_after_cursor":"cd","text_before_cursor":"ab"})"},
        {"asr", to_value(AsrContext{"ja"}), R"({"language":"ja"})"},
        {"vocabulary minimal", to_value(VocabularyContext{}), "{}"},
        {"vocabulary empty maps",
         to_value(VocabularyContext{{}, {}, nlohmann::json::object(), nlohmann::json::object()}),
         R"({"abbreviations":{},"corrections":{}})"},
        {"vocabulary full", to_value(full_vocabulary()),
         R"({"abbreviations":{"k8s":"Kubernetes"},"corrections":{"cube":"Kubernetes","kube":"Kubernetes"},)"
         R"("names":["Zoë","Ann"],"terms":["Kubernetes"]})"},
        {"enhancement minimal", to_value(AsrEnhancementContext{}), "{}"},
        {"enhancement prompt only", to_value(prompt_only), R"({"prompt":"only"})"},
        {"enhancement full", to_value(*full().asr_enhancement),
         R"({"hotwords":"a,b","llm_system_prompt":"sys","prompt":"p","prompt_preset":"pp",)"
         R"("prompt_template_id":"t1","vocabulary":{"names":["N"]}})"},
        {"context minimal", to_value(minimal()),
         R"({"app_context":{},"asr_context":{"language":"zh"},)"
         R"("audio_context":{"channels":1,"chunk_duration_ms":20,"encoding":"pcm_16bit","sample_rate":16000},)"
         R"("text_context":{"cursor_position":0,"selected_text":null,"text_after_cursor":null,"text_before_cursor":null}})"},
        {"context full", to_value(full()),
         R"({"ai_model":"gpt-4o","ai_provider":"openai",)"
         R"("app_context":{"app_name":"Editor","package_name":"com.example.editor"},)"
         R"("asr_context":{"language":"yue"},)"
         R"("asr_enhancement":{"hotwords":"a,b","llm_system_prompt":"sys","prompt":"p","prompt_preset":"pp",)"
         R"("prompt_template_id":"t1","vocabulary":{"names":["N"]}},)"
         R"("asr_provider":"whisper",)"
         R"("audio_context":{"channels":1,"chunk_duration_ms":20,"encoding":"opus","sample_rate":16000},)"
         R"("text_context":{"cursor_position":2,"selected_text":"x","text_after_cursor":"cd","text_before_cursor":"ab"},)"
         R"("vocabulary_context":{"abbreviations":{"k8s":"Kubernetes"},"corrections":{"cube":"Kubernetes","kube":"Kubernetes"},)"
         R"("names":["Zoë","Ann"],"terms":["Kubernetes"]}})"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the record that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_compact(c.value), c.compact);
    }
}

// Indentation is two spaces, list items get a line each, and an empty object stays {} on one line.
// There is no newline after the closing brace.
TEST(RecordingContextJson, PrettyFormsOfTheWholeContext) {
    EXPECT_EQ(to_pretty(to_value(minimal())), R"({
  "app_context": {},
  "asr_context": {
    "language": "zh"
  },
  "audio_context": {
    "channels": 1,
    "chunk_duration_ms": 20,
    "encoding": "pcm_16bit",
    "sample_rate": 16000
  },
  "text_context": {
    "cursor_position": 0,
    "selected_text": null,
    "text_after_cursor": null,
    "text_before_cursor": null
  }
})");
    EXPECT_EQ(to_pretty(to_value(full())), R"({
  "ai_model": "gpt-4o",
  "ai_provider": "openai",
  "app_context": {
    "app_name": "Editor",
    "package_name": "com.example.editor"
  },
  "asr_context": {
    "language": "yue"
  },
  "asr_enhancement": {
    "hotwords": "a,b",
    "llm_system_prompt": "sys",
    "prompt": "p",
    "prompt_preset": "pp",
    "prompt_template_id": "t1",
    "vocabulary": {
      "names": [
        "N"
      ]
    }
  },
  "asr_provider": "whisper",
  "audio_context": {
    "channels": 1,
    "chunk_duration_ms": 20,
    "encoding": "opus",
    "sample_rate": 16000
  },
  "text_context": {
    "cursor_position": 2,
    "selected_text": "x",
    "text_after_cursor": "cd",
    "text_before_cursor": "ab"
  },
  "vocabulary_context": {
    "abbreviations": {
      "k8s": "Kubernetes"
    },
    "corrections": {
      "cube": "Kubernetes",
      "kube": "Kubernetes"
    },
    "names": [
      "Zoë",
      "Ann"
    ],
    "terms": [
      "Kubernetes"
    ]
  }
})");
}

// The envelope itself is not sorted: "type" comes before "data". The keys inside "data" are sorted
// as in the compact form above.
TEST(RecordingContextJson, StartRecordingEnvelopeCarriesTheSortedContext) {
    const JsonMessage start{std::string(message_type::start_recording), to_value(minimal())};
    EXPECT_EQ(
        encode_json_message(start),
        R"({"type":"start_recording","data":{"app_context":{},"asr_context":{"language":"zh"},)"
        R"("audio_context":{"channels":1,"chunk_duration_ms":20,"encoding":"pcm_16bit","sample_rate":16000},)"
        R"("text_context":{"cursor_position":0,"selected_text":null,"text_after_cursor":null,"text_before_cursor":null}}})");
}

}  // namespace
}  // namespace orvane::network
