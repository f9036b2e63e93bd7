/*
 * Drives the settings service's device and encoding changes against a recorder on a synthetic
 * audio host. The fixture loads settings from a folder of its own and builds the app state; tests
 * then call the service and look at the recorder in the shared slot, the settings in memory, the
 * file on disk or the log. An accepted change puts a new recorder in the slot, and a change during
 * a recording is refused. The slot's mutex keeps changes apart from recordings started on another
 * thread.
 */
#include "application/services/settings_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/recorder.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/recorder_slot.hpp"

namespace orvane::application::services {
namespace {

using core::logging::CaptureLog;
using namespace std::chrono_literals;

class SettingsService : public ::testing::Test {
  protected:
    // Process id and test name keep parallel runs, and the tests of one run, in separate folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("orvane-settings-service-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<platform::headless::SyntheticHost> host =
        std::make_shared<platform::headless::SyntheticHost>();
    std::shared_ptr<state::AppState> state;

    void SetUp() override {
        std::filesystem::create_directories(dir);
        platform::headless::SyntheticDeviceSpec mic;
        mic.name = "Mic";
        mic.config = platform::InputConfig{1, 16000, std::nullopt, platform::SampleFormat::I16};
        // The inner parentheses give 160 samples of value 100; braces there would give two
        // samples, 160 and 100.
        mic.blocks = {std::vector<std::int16_t>(160, 100)};
        mic.repeat = true;
        host->add_device(mic, true);
        orvane::testing::AppStateOptions options;
        options.stores.settings = settings::SettingsStorage::load(dir);
        options.host = host;
        state = orvane::testing::make_app_state(std::move(options));
    }
    void TearDown() override {
        // The state goes before its folder, so that nothing it owns is left using files being
        // deleted.
        state.reset();
        std::filesystem::remove_all(dir);
    }
    // Hands out shared ownership: a test that keeps the old recorder keeps it alive, so a new one
    // cannot reuse its address and pass for the same.
    std::shared_ptr<audio::AudioRecorder> recorder() {
        return orvane::testing::slot_recorder(*state->recorder);
    }
    // A file that cannot be opened yields an empty string, so a search in it finds nothing.
    std::string settings_file() {
        std::ifstream in(dir / "settings.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::optional<audio::AudioRecorder::Started> start_recording() {
        auto started = orvane::testing::start_in_slot(*state->recorder).started;
        if (!started.ok()) return std::nullopt;
        return std::move(started).value();
    }
};

TEST_F(SettingsService, ChangingTheMicrophoneRebuildsTheRecorderOnTheSameHost) {
    CaptureLog log;
    const auto before = recorder();
    ASSERT_TRUE(settings_service::set_input_device(*state, "USB Mic").ok());
    const auto after = recorder();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->config().input_device, "USB Mic");
    EXPECT_EQ(after->host(), before->host());
    EXPECT_EQ(state->settings->get().input_device, "USB Mic");
    EXPECT_NE(settings_file().find("\"input_device\": \"USB Mic\""), std::string::npos);
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "AudioRecorder recreated with new input device setting"));

    // Absent = the system default; a name that matches nothing is accepted too.
    ASSERT_TRUE(settings_service::set_input_device(*state, std::nullopt).ok());
    EXPECT_EQ(recorder()->config().input_device, std::nullopt);
    EXPECT_EQ(state->settings->get().input_device, std::nullopt);
}

TEST_F(SettingsService, ChangingTheEncodingRebuildsForTheStoredValue) {
    CaptureLog log;
    // Stored first so that the encoding change below has a device to carry over.
    ASSERT_TRUE(settings_service::set_input_device(*state, "Mic").ok());
    ASSERT_TRUE(settings_service::set_audio_encoding(*state, "pcm").ok());
    EXPECT_EQ(recorder()->config().encoding, audio::AudioEncoding::Pcm16Bit);
    EXPECT_EQ(recorder()->config().input_device, "Mic");
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[AudioEncoding] AudioRecorder recreated with new encoding: pcm"));
    ASSERT_TRUE(settings_service::set_audio_encoding(*state, "opus").ok());
    EXPECT_EQ(recorder()->config().encoding, audio::AudioEncoding::Opus);

    // Taken after the last accepted change: the refused one must leave this very object and the
    // stored `opus` in place.
    const auto before = recorder();
    auto refused = settings_service::set_audio_encoding(*state, "wav");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "不支持的编码格式: wav");
    EXPECT_EQ(recorder(), before);
    EXPECT_EQ(state->settings->get().audio_encoding, "opus");
}

TEST_F(SettingsService, ChangesAreRefusedWhileRecording) {
    auto started = start_recording();
    ASSERT_TRUE(started);
    const auto before = recorder();
    auto device = settings_service::set_input_device(*state, "Other");
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error(), "录音中无法切换麦克风");
    auto encoding = settings_service::set_audio_encoding(*state, "pcm");
    ASSERT_FALSE(encoding.ok());
    EXPECT_EQ(encoding.error(), "录音中无法切换音频编码");
    EXPECT_EQ(recorder(), before);
    EXPECT_TRUE(before->is_recording());
    EXPECT_EQ(state->settings->get().input_device, std::nullopt);
    EXPECT_EQ(state->settings->get().audio_encoding, "opus");
    {
        // The inner block ends the hold before the next change, which needs this mutex for itself.
        std::lock_guard lock(state->recorder->mutex);
        state->recorder->recorder->stop();
    }
    EXPECT_TRUE(settings_service::set_input_device(*state, "Other").ok());
}

// Calls the rebuild directly, without the refusal `set_input_device` gives while recording; the
// device comes from the argument, not from a stored change.
TEST_F(SettingsService, RecreateStopsARunningRecordingFirst) {
    auto started = start_recording();
    ASSERT_TRUE(started);
    settings_service::recreate_recorder(*state->settings, *state->recorder, "Mic");
    EXPECT_FALSE(recorder()->is_recording());
    EXPECT_EQ(recorder()->config().input_device, "Mic");
    EXPECT_EQ(host->live_streams(), 0u);
    // Chunks captured before the stop may still be queued, so they are drained first. The loop
    // also ends on a timeout; the check after it tells that apart from a closed channel.
    while (started->chunks.recv_for(1s).status == core::runtime::RecvStatus::Value) {
    }
    EXPECT_EQ(started->chunks.recv_for(0ms).status, core::runtime::RecvStatus::Closed);
}

// The check and the rebuild happen under one hold of the recorder's mutex: a
// recording that starts while changes are being made is never stopped by one.
TEST_F(SettingsService, ARecordingStartedDuringChangesIsNeverKilled) {
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load()) {
            (void)settings_service::set_input_device(*state, std::nullopt);
            (void)settings_service::set_audio_encoding(*state, "opus");
        }
    });
    for (int i = 0; i < 30; ++i) {
        auto [started_on, s] = orvane::testing::start_in_slot(*state->recorder);
        ASSERT_TRUE(s.ok()) << s.error();
        std::optional<audio::AudioRecorder::Started> started(std::move(s).value());
        std::this_thread::sleep_for(2ms);
        EXPECT_TRUE(started_on->is_recording()) << i;
        {
            // Held across comparison and stop, so no change can swap the recorder between them;
            // once released, the idle recorder may be replaced again.
            std::lock_guard lock(state->recorder->mutex);
            EXPECT_EQ(state->recorder->recorder, started_on) << i;
            started_on->stop();
        }
    }
    // Set before the join, which would otherwise wait forever; the join in turn comes before
    // `TearDown` drops the state the thread uses.
    done.store(true);
    changer.join();
}

}  // namespace
}  // namespace orvane::application::services
