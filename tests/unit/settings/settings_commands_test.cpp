/*
 * Checks the settings commands as thin calls over a SettingsStorage: reading gives compact JSON,
 * and the setters hand back the store's result. Each test loads a store from its own temporary
 * folder, so it begins with the defaults and shares nothing with the other.
 */
#include <gtest/gtest.h>

#include "commands/settings.hpp"
#include "core/logging/capture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::commands::settings {
namespace {

using ::orvane::settings::SettingsStorage;

TEST(SettingsCommands, GetSettingsAnswersTheRecordCompactInFileOrder) {
    testing::TempDir dir;
    auto store = SettingsStorage::load(dir.path());
    // An empty folder yields the defaults. Keys must come in record order, not sorted, and unset
    // options must appear as null.
    EXPECT_EQ(get_settings(store),
              "{\"server_url\":\"" ORVANE_DEFAULT_SERVER_URL
              "\",\"asr_language\":\"zh\","
              "\"audio_encoding\":\"opus\",\"auto_punctuation\":true,\"recording_mode\":\"toggle\","
              "\"shortcut\":\"Control+Space\",\"show_in_dock\":true,"
              "\"show_text_in_floating_window\":false,\"input_device\":null,"
              "\"preferred_ai_provider\":null,\"preferred_ai_model\":null,"
              "\"preferred_asr_provider\":null,\"ui_language\":\"system\"}");

    ASSERT_TRUE(set_provider_preferences(store, "p", std::nullopt, "中文").ok());
    const std::string answer = get_settings(store);
    EXPECT_NE(
        answer.find(
            R"("preferred_ai_provider":"p","preferred_ai_model":null,"preferred_asr_provider":"中文")"),
        std::string::npos);
}

// Each checked setter is first given a good value and then a bad one, so the final comparison also
// proves that a refusal leaves the accepted value alone.
TEST(SettingsCommands, SettersPassTheStoreVerdictThrough) {
    testing::TempDir dir;
    auto store = SettingsStorage::load(dir.path());

    EXPECT_TRUE(set_server_url(store, "https://example.com").ok());
    EXPECT_EQ(set_server_url(store, "ftp://example.com").error(), "只允许 HTTP 和 HTTPS 协议");
    EXPECT_TRUE(set_asr_language(store, "ja").ok());
    EXPECT_EQ(set_asr_language(store, "jp").error(), "不支持的语言: jp");
    EXPECT_TRUE(set_ui_language(store, "en").ok());
    EXPECT_EQ(set_ui_language(store, "EN").error(), "不支持的界面语言: EN");
    EXPECT_TRUE(set_recording_mode(store, "hold").ok());
    EXPECT_EQ(set_recording_mode(store, "push").error(), "不支持的录音模式: push");
    EXPECT_TRUE(set_auto_punctuation(store, false).ok());
    EXPECT_TRUE(set_show_in_dock(store, false).ok());

    auto s = store->get();
    EXPECT_EQ(s.server_url, "https://example.com");
    EXPECT_EQ(s.asr_language, "ja");
    EXPECT_EQ(s.ui_language, "en");
    EXPECT_EQ(s.recording_mode, "hold");
    EXPECT_FALSE(s.auto_punctuation);
    EXPECT_FALSE(s.show_in_dock);
    // A second store loaded from the same folder must agree, which shows that the commands reached
    // the disk and not just memory.
    EXPECT_EQ(SettingsStorage::load(dir.path())->get(), s);
}

}  // namespace
}  // namespace orvane::commands::settings
