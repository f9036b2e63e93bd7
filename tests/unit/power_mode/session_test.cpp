/*
 * Follows a power mode session through its life: the user's settings are snapshotted, the mode's
 * overrides are applied on top, and ending the session puts the snapshot back. The snapshot has to
 * be taken before the overrides are applied, since it is the only record of the user's values. The
 * tests look at the settings in memory, at the two files on disk and at the events sent to the
 * app. They also pin what happens when a value is refused halfway and when the recorder hook is
 * called.
 */
#include <gtest/gtest.h>

#include "application/services/recorder_sync.hpp"
#include "application/state/app_state.hpp"
#include "commands/power_mode.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/app_headless.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "power_mode/session_settings.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using orvane::power_mode::PowerModeSettings;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

// Members depend on each other in order: dir must exist before the stores load from it, and state
// refers into record.
class PowerModeSession : public ::testing::Test {
  protected:
    // The values differ from what the modes below set, so a value that was not restored is
    // visible.
    PowerModeSession() {
        // The user's own choices, on disk before any mode applies.
        (void)state.settings->set_asr_language("ja");
        state.settings->set_auto_punctuation(false);
        state.settings->set_input_device(std::string("Desk mic"));
        state.settings->set_preferred_ai_model(std::string("model-a"));
    }
    // Returns the raw bytes on disk, so a comparison also catches changes in key order or layout.
    std::string settings_file() const { return read_file(dir / "settings.json"); }

    TempDir dir;
    // The two stores a power mode changes, and nothing else.
    std::shared_ptr<application::state::AppState> record = [this] {
        orvane::testing::AppStateOptions options;
        options.stores.settings = settings::SettingsStorage::load(dir.path());
        options.stores.power_modes = power_mode::PowerModeStorage::load(dir.path());
        return orvane::testing::make_app_state(std::move(options));
    }();
    // A reference for short access; record owns the object and must be declared first.
    application::state::AppState& state = *record;
    platform::headless::HeadlessApp app;
};

// "opus" and "toggle" are defaults the fixture never set, so the snapshot takes effective values
// and not just changed ones. The two preferred providers have no value and stay empty.
TEST_F(PowerModeSession, SnapshotHoldsTheEightUserValues) {
    const auto snap = power_mode::snapshot_original_settings(state.settings->get());
    PowerModeSettings expected;
    expected.asr_language = "ja";
    expected.auto_punctuation = false;
    expected.audio_encoding = "opus";
    expected.recording_mode = "toggle";
    expected.input_device = "Desk mic";
    expected.preferred_ai_model = "model-a";
    EXPECT_EQ(snap, expected);
}

// Runs a whole session in the order the code needs: snapshot, begin, apply, end.
TEST_F(PowerModeSession, BeginAndEndThroughTheCommandLeaveSettingsByteIdentical) {
    const std::string before = settings_file();
    const auto mode = state.power_modes->create("Work", "💼", std::nullopt).value();
    PowerModeSettings overrides;
    overrides.asr_language = "en";
    overrides.auto_punctuation = true;
    overrides.audio_encoding = "pcm";
    overrides.recording_mode = "hold";
    overrides.input_device = "Headset";
    overrides.preferred_ai_provider = "provider-b";
    // A hint has no counterpart among the stored settings, so applying it must leave nothing
    // behind in the file.
    overrides.asr_hotwords = "ignored by the settings";

    // Begin only stores the snapshot; the overrides are applied by a separate call further down.
    // Taking the snapshot after that call would make the mode's values look like the user's.
    state.power_modes->begin_session(mode.id,
                                     power_mode::snapshot_original_settings(state.settings->get()));
    const std::string session_file = read_file(dir / "power_mode_session.json");
    // The session file is compact JSON on one line, unlike the pretty mode list.
    EXPECT_EQ(session_file.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the start, so a result of 0 means the file begins
    // with this text.
    EXPECT_EQ(
        session_file.rfind(
            R"({"config_id":")" + mode.id + R"(","original_settings":{"asr_language":"ja",)", 0),
        0u);
    EXPECT_NE(session_file.find(R"("vocabulary":null},"started_at":)"), std::string::npos);

    ASSERT_TRUE(power_mode::apply_power_mode_settings(*state.settings, overrides, false).ok());
    auto applied = state.settings->get();
    EXPECT_EQ(applied.asr_language, "en");
    EXPECT_EQ(applied.audio_encoding, "pcm");
    EXPECT_EQ(applied.input_device, "Headset");
    EXPECT_EQ(applied.preferred_ai_model, "model-a");  // absent override: the user's value stays
    // Shows that the overrides reached the disk; without this the equality after the end of the
    // session could hold trivially.
    EXPECT_NE(settings_file(), before);

    auto ended = commands::power_mode::end_power_mode_session(state, app);
    ASSERT_TRUE(ended.ok()) << ended.error();
    // The AI provider had no value before the mode set one, so restoring must clear it again for
    // the bytes to match.
    EXPECT_EQ(settings_file(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "power_mode_session.json"));
    // The app is told once, with a null payload for "no mode active".
    EXPECT_EQ(app.events_named("power-mode-changed"), std::vector<std::string>{"null"});

    // A second end has no session to restore. It must report an error and send no further event,
    // so the count stays at 1.
    auto again = commands::power_mode::end_power_mode_session(state, app);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "No active power mode session");
    EXPECT_EQ(app.events().size(), 1u);
}

// Overrides are applied in a fixed order, language, then encoding, then recording mode and
// microphone. "mp3" is refused, so the language before it stays changed and the two after it are
// never reached; nothing is rolled back.
TEST_F(PowerModeSession, ApplyStopsAtTheFirstRefusal) {
    PowerModeSettings bad;
    bad.asr_language = "en";
    bad.audio_encoding = "mp3";
    bad.recording_mode = "hold";
    bad.input_device = "Other";
    auto r = power_mode::apply_power_mode_settings(*state.settings, bad, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "不支持的编码格式: mp3");
    const auto now = state.settings->get();
    EXPECT_EQ(now.asr_language, "en");
    EXPECT_EQ(now.recording_mode, "toggle");
    EXPECT_EQ(now.input_device, "Desk mic");
}

// An empty field means something different on restore than on apply: the microphone and the
// preferred models and providers are cleared, as the user had none.
TEST_F(PowerModeSession, RestoreClearsWhatTheSnapshotLacks) {
    PowerModeSettings mode;
    mode.input_device = "Headset";
    mode.preferred_ai_provider = "p";
    mode.preferred_asr_provider = "asr";
    ASSERT_TRUE(power_mode::apply_power_mode_settings(*state.settings, mode, false).ok());

    // Only the language is set. The model "model-a" comes from the fixture and not from the mode,
    // and it is cleared all the same.
    PowerModeSettings snapshot;  // a user without microphone or preferences
    snapshot.asr_language = "zh";
    ASSERT_TRUE(
        application::services::recorder_sync::restore_original_settings(state, snapshot).ok());
    const auto now = state.settings->get();
    EXPECT_FALSE(now.input_device.has_value());
    EXPECT_FALSE(now.preferred_ai_provider.has_value());
    EXPECT_FALSE(now.preferred_ai_model.has_value());
    EXPECT_FALSE(now.preferred_asr_provider.has_value());
    EXPECT_FALSE(now.auto_punctuation);  // not in the snapshot: left alone

    // Restoring also stops at the first refusal. "pcm" goes in before "push" is refused, and the
    // microphone that would follow stays empty.
    PowerModeSettings refused = snapshot;
    refused.auto_punctuation = true;
    refused.audio_encoding = "pcm";
    refused.recording_mode = "push";
    refused.input_device = "Back";
    auto r = application::services::recorder_sync::restore_original_settings(state, refused);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "不支持的录音模式: push");
    EXPECT_EQ(state.settings->get().audio_encoding, "pcm");
    EXPECT_FALSE(state.settings->get().input_device.has_value());
}

// Rebuilding the recorder is needed only for a real change of encoding or microphone, so the hook
// counts its calls.
TEST_F(PowerModeSession, RecorderHookRunsOnlyWhenEncodingOrMicrophoneChange) {
    int calls = 0;
    const power_mode::AudioSettingsChanged hook = [&] { ++calls; };
    PowerModeSettings language;
    language.asr_language = "en";
    ASSERT_TRUE(power_mode::apply_and_sync(*state.settings, language, false, hook).ok());
    EXPECT_EQ(calls, 0);
    // The override is present but equals the current microphone. Values are compared, not just
    // whether an override exists, so the count stays at 0.
    PowerModeSettings same_mic;
    same_mic.input_device = "Desk mic";
    ASSERT_TRUE(power_mode::apply_and_sync(*state.settings, same_mic, false, hook).ok());
    EXPECT_EQ(calls, 0);
    // The encoding goes from opus to pcm before the bad recording mode is refused. The call fails,
    // yet the hook must run once, or the recorder would keep the old encoding.
    PowerModeSettings encoding_then_refusal;
    encoding_then_refusal.audio_encoding = "pcm";
    encoding_then_refusal.recording_mode = "bad";
    EXPECT_FALSE(
        power_mode::apply_and_sync(*state.settings, encoding_then_refusal, false, hook).ok());
    EXPECT_EQ(calls, 1);
}

// Beginning a session while one is held is no error; the newer one takes its place.
TEST_F(PowerModeSession, BeginReplacesAHeldSessionAndAnUnwritableFileIsLogged) {
    state.power_modes->begin_session("first", {});
    PowerModeSettings second;
    second.asr_language = "ko";
    state.power_modes->begin_session("second", second);
    EXPECT_EQ(state.power_modes->current_session()->config_id, "second");
    // Ending hands back the snapshot of the second session; that of the first is gone. With no
    // session left the next call returns nothing.
    EXPECT_EQ(state.power_modes->end_session(), second);
    EXPECT_FALSE(state.power_modes->end_session().has_value());

    // Loading from a folder that does not exist works, but writing the session file there fails.
    auto elsewhere = power_mode::PowerModeStorage::load(dir / "missing-folder");
    core::logging::CaptureLog capture;
    elsewhere->begin_session("x", {});
    EXPECT_TRUE(capture.contains(spdlog::level::err, "Failed to write session file: "));
    // The failed write is only logged. The session is kept in memory, so it can still be ended and
    // the user's values restored.
    EXPECT_TRUE(elsewhere->current_session().has_value());
}

}  // namespace
