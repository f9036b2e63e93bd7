/*
 * Checks what build_asr_enhancement makes of the active mode's settings and an optional user
 * vocabulary. Each test sets up a real mode store in a temporary folder, usually activates one
 * mode, then compares the result as JSON text and, in most tests, the summary line it logs.
 */
#include <gtest/gtest.h>

#include "application/services/asr_enhancement.hpp"
#include "core/logging/capture.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_hints.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using namespace orvane;
using application::services::build_asr_enhancement;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

// What the vocabulary gives for a user without entries: empty lists, empty maps.
network::VocabularyContext empty_context() {
    // The maps are explicit objects because a default-constructed json value is null, not an empty
    // map.
    return network::VocabularyContext{{}, {}, nlohmann::json::object(), nlohmann::json::object()};
}

// An absent result becomes the bare word none, which no JSON dump can produce, so it can't be
// mistaken for an empty object.
std::string json_of(const std::optional<network::AsrEnhancementContext>& e) {
    return e ? network::to_value(*e).dump() : "none";
}

class Hints : public ::testing::Test {
  protected:
    // Declared before the store, which loads from this folder; members are destroyed in reverse,
    // so the folder outlives the fixture's hold on the store.
    TempDir dir;
    std::shared_ptr<power_mode::PowerModeStorage> store =
        power_mode::PowerModeStorage::load(dir.path());

    // Stores the settings before the session begins with the mode's id. A failed update returns
    // from this helper only, and the calling test carries on without an active mode.
    void activate(power_mode::PowerModeSettings settings) {
        auto mode = store->create("M", "m", std::nullopt).value();
        mode.settings = std::move(settings);
        ASSERT_TRUE(store->update(mode).ok());
        store->begin_session(mode.id, {});
    }
};

TEST_F(Hints, DefaultInstallCarriesTheEmptyVocabularyContext) {
    core::logging::CaptureLog capture;
    // No vocabulary at all gives no result and no log line, whereas an empty vocabulary below
    // still gives a result: its maps appear as {}, its empty name and term lists are left out.
    EXPECT_EQ(json_of(build_asr_enhancement(*store, std::nullopt)), "none");
    EXPECT_TRUE(capture.lines().empty());
    // A fresh install: the real vocabulary store over an empty data folder.
    auto vocabulary = vocabulary::VocabularyStorage::load(dir.path());
    EXPECT_EQ(
        json_of(build_asr_enhancement(*store, vocabulary::build_vocabulary_context(*vocabulary))),
        R"({"vocabulary":{"abbreviations":{},"corrections":{}}})");
    EXPECT_TRUE(
        capture.contains(spdlog::level::info,
                         "Built ASR enhancement: hotwords=false, prompt=false, preset=none, "
                         "template_id=none, llm_prompt=0, vocab=true"));
}

TEST_F(Hints, ModeHintsWithoutVocabulary) {
    power_mode::PowerModeSettings s;
    // An empty string that is set still reaches the JSON as "", yet the log counts it as
    // hotwords=false.
    s.asr_hotwords = "";
    s.prompt_preset = "email";
    // Nine characters, hence llm_prompt=9 in the log.
    s.llm_system_prompt = "Be brief.";
    s.asr_language = "en";  // a setting, not a hint
    activate(s);
    core::logging::CaptureLog capture;
    EXPECT_EQ(json_of(build_asr_enhancement(*store, std::nullopt)),
              R"({"hotwords":"","llm_system_prompt":"Be brief.","prompt_preset":"email"})");
    EXPECT_TRUE(
        capture.contains(spdlog::level::info,
                         "Built ASR enhancement: hotwords=false, prompt=false, preset=email, "
                         "template_id=none, llm_prompt=9, vocab=false"));
}

TEST_F(Hints, NothingRelevantOrADeletedModeGivesNone) {
    power_mode::PowerModeSettings s;
    s.asr_language = "en";
    activate(s);
    EXPECT_EQ(json_of(build_asr_enhancement(*store, std::nullopt)), "none");
    // The store holds no mode with this id, so the mode adds nothing, but the vocabulary still
    // passes through.
    store->begin_session("deleted-mode", {});
    EXPECT_EQ(json_of(build_asr_enhancement(*store, empty_context())),
              R"({"vocabulary":{"abbreviations":{},"corrections":{}}})");
}

TEST_F(Hints, ModeAndVocabularyMerge) {
    power_mode::PowerModeSettings s;
    s.asr_prompt = "meeting notes";
    s.vocabulary = power_mode::SpaceVocabulary{
        {"Ada", "Bob"}, {"gRPC"}, {{"teh", "the mode"}}, {{"k8s", "Kubernetes"}}};
    activate(s);
    // Lists are joined with the user's entries first and duplicates kept: Ada plus Ada, Bob gives
    // Ada, Ada, Bob. Maps are merged by key and the mode wins: teh becomes "the mode", while wrk,
    // known only to the user, stays.
    network::VocabularyContext user{
        {"Ada"}, {"C++"}, {{"teh", "the user"}, {"wrk", "work"}}, nlohmann::json::object()};
    core::logging::CaptureLog capture;
    EXPECT_EQ(
        json_of(build_asr_enhancement(*store, user)),
        R"({"prompt":"meeting notes","vocabulary":{"abbreviations":{"k8s":"Kubernetes"},)"
        R"("corrections":{"teh":"the mode","wrk":"work"},"names":["Ada","Ada","Bob"],"terms":["C++","gRPC"]}})");
    EXPECT_TRUE(
        capture.contains(spdlog::level::info,
                         "prompt=true, preset=none, template_id=none, llm_prompt=0, vocab=true"));

    // Hints are read afresh: an edit of the active mode counts at the next recording.
    auto mode = store->active_config().value();
    mode.settings.llm_system_prompt = "new";
    // The session isn't begun again: storing the edit is enough for the next build to see it.
    ASSERT_TRUE(store->update(mode).ok());
    EXPECT_EQ(build_asr_enhancement(*store, std::nullopt)->llm_system_prompt, "new");
}

}  // namespace
