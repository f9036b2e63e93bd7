// The recorder follows a mode's audio overrides: rebuilt off the caller's
// thread, never while a recording runs, and never stopping one that starts
// while the rebuild is on its way.
#include "application/services/recorder_sync.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "power_mode_watcher/watcher.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/recorder_slot.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;
using namespace std::chrono_literals;
using orvane::power_mode::PowerModeSettings;

// Builds an app state around a synthetic audio host and real settings and power mode stores in a
// temporary folder. dir is declared first because the stores load from it, and it is destroyed
// last, after the state that uses it.
class RecorderSync : public ::testing::Test {
  protected:
    RecorderSync() {
        platform::headless::SyntheticDeviceSpec mic;
        mic.name = "Desk mic";
        mic.config = platform::InputConfig{1, 16000, std::nullopt, platform::SampleFormat::I16};
        mic.blocks = {std::vector<std::int16_t>(160, 100)};
        // The same block of 160 samples is played again and again, so a recording keeps getting
        // input however long a test lets it run.
        mic.repeat = true;
        host->add_device(mic, true);
        orvane::testing::AppStateOptions options;
        options.stores.settings = settings::SettingsStorage::load(dir.path());
        options.stores.power_modes = power_mode::PowerModeStorage::load(dir.path());
        // The stored setting and the recorder's own option name the same microphone, so the slot
        // starts in step with the settings and a later difference comes from the test.
        options.stores.settings->set_input_device(std::string("Desk mic"));
        options.host = host;
        options.recorder.input_device = "Desk mic";
        state = orvane::testing::make_app_state(std::move(options));
    }

    // Returns a shared pointer, so a test can keep the old recorder alive after a rebuild and
    // compare pointers to see whether the slot was replaced.
    std::shared_ptr<audio::AudioRecorder> recorder() {
        return orvane::testing::slot_recorder(*state->recorder);
    }
    // The rebuild runs on a thread of its own: wait until the recorder in the
    // slot is built for `device` and `encoding`.
    bool rebuilt_for(std::optional<std::string> device, audio::AudioEncoding encoding) {
        // Polls for up to 1000 x 5 ms, about 5 s, and returns as soon as the configuration fits.
        // The recorder is fetched again on each pass because a rebuild puts a new object in the
        // slot.
        for (int i = 0; i < 1000; ++i) {
            auto r = recorder();
            if (r->config().input_device == device && r->config().encoding == encoding) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    TempDir dir;
    std::shared_ptr<platform::headless::SyntheticHost> host =
        std::make_shared<platform::headless::SyntheticHost>();
    std::shared_ptr<application::state::AppState> state;
};

// Drives the watcher by hand with two polls: the first sees an app that triggers the mode, the
// second an app that triggers none. Each must end in a rebuild, first for the mode's overrides and
// then for the user's own values.
TEST_F(RecorderSync, TheWatchersApplyAndRestoreRebuildTheRecorder) {
    auto app = std::make_shared<platform::headless::HeadlessApp>();
    const auto handles = application::services::recorder_sync::watcher_handles(*state, app);
    // Without this callback the polls would change the settings but leave the recorder as it was,
    // so there is no point in going on.
    ASSERT_TRUE(handles.audio_changed);
    auto mode = state->power_modes->create("Calls", "c", std::nullopt).value();
    mode.app_configs = {{"1", "com.calls", "Calls"}};
    mode.settings.input_device = "Headset";
    mode.settings.audio_encoding = "pcm";
    ASSERT_TRUE(state->power_modes->update(mode).ok());
    const auto built_at_start = recorder();

    // The same watcher state goes through both polls; it carries what the first one saw into the
    // second.
    power_mode_watcher::WatcherState seen;
    power_mode_watcher::poll_once(handles, seen, [] {
        return active_window::ActiveWindowInfo{std::string("com.calls"), {}, {}};
    });
    // Waits for the first rebuild before the second poll, so the two cannot overlap and the check
    // on the host looks at the new recorder.
    ASSERT_TRUE(rebuilt_for("Headset", audio::AudioEncoding::Pcm16Bit));
    // A rebuild changes the configuration but keeps the audio host of the recorder it replaces.
    EXPECT_EQ(recorder()->host(), built_at_start->host());

    power_mode_watcher::poll_once(handles, seen, [] {
        return active_window::ActiveWindowInfo{std::string("com.other"), {}, {}};
    });
    EXPECT_TRUE(rebuilt_for("Desk mic", audio::AudioEncoding::Opus));
}

// Calls the hook while this thread holds the slot's mutex, then checks that the rebuild still
// happens once the mutex is free.
TEST_F(RecorderSync, TheHookReturnsWhileAStartHoldsTheRecorder) {
    const auto hook =
        application::services::recorder_sync::recorder_rebuilder(state->settings, state->recorder);
    // Changing the setting does not touch the recorder by itself; the hook is what sends off the
    // rebuild.
    state->settings->set_input_device(std::string("Headset"));
    {
        // A start on the runtime's thread holds the mutex for up to 2 s; the
        // hook, called from another runtime thread, must not wait for it.
        std::lock_guard held(state->recorder->mutex);
        const auto before = std::chrono::steady_clock::now();
        // A hook that waited for its rebuild would hang here, because the mutex is released only
        // at the end of this block.
        hook();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        // Reads the slot directly, since this thread already holds the mutex. The rebuild cannot
        // have replaced the recorder yet.
        EXPECT_EQ(state->recorder->recorder->config().input_device, "Desk mic");
    }
    // The hook is not called again, so the rebuild sent off earlier must have waited for the mutex
    // and not given up.
    EXPECT_TRUE(rebuilt_for("Headset", audio::AudioEncoding::Opus));
}

TEST_F(RecorderSync, ARunningRecordingIsLeftAloneAndPickedUpLater) {
    // Capture starts before the hook runs, because the log line is the only sign that the
    // background rebuild has looked at the slot and declined.
    core::logging::CaptureLog log;
    const auto hook =
        application::services::recorder_sync::recorder_rebuilder(state->settings, state->recorder);
    auto s = orvane::testing::start_in_slot(*state->recorder).started;
    ASSERT_TRUE(s.ok()) << s.error();
    std::optional<audio::AudioRecorder::Started> started(std::move(s).value());
    const auto recording = recorder();
    state->settings->set_input_device(std::string("Headset"));
    hook();
    // Waits up to 5 s for that line. Checking the recorder at once would prove nothing, as the
    // rebuild might not have run yet.
    for (int i = 0; i < 1000 && log.count(spdlog::level::info, "Recorder busy") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(log.count(spdlog::level::info,
                        "Recorder busy; audio settings take effect at the next recording"),
              1u);
    // Same object, still recording: the rebuild neither swapped the recorder nor stopped it.
    EXPECT_EQ(recorder(), recording);
    EXPECT_TRUE(recording->is_recording());
    {
        // The stop happens under the slot's mutex, which rebuilds also need, so none can act on a
        // half-stopped recorder.
        std::lock_guard lock(state->recorder->mutex);
        recording->stop();
    }
    // The new microphone is already in the settings, so calling the hook again once the recorder
    // is idle is enough to apply it.
    hook();
    EXPECT_TRUE(rebuilt_for("Headset", audio::AudioEncoding::Opus));
}

// Starts race the rebuilds the hook sends off: each start happens either
// before a rebuild (which then leaves the recording alone) or after it (on
// the new recorder); no recording is ever stopped or replaced under it.
TEST_F(RecorderSync, ARecordingThatStartsWhileRebuildsAreUnderwayIsNeverStopped) {
    const auto hook =
        application::services::recorder_sync::recorder_rebuilder(state->settings, state->recorder);
    std::atomic<bool> done{false};
    // Alternates the microphone, "Desk mic" on even passes and "Headset" on odd ones, so rebuilds
    // with a real change keep coming until done is set.
    std::thread changer([&] {
        for (int i = 0; !done.load(); ++i) {
            state->settings->set_input_device(std::string(i % 2 ? "Headset" : "Desk mic"));
            hook();
            std::this_thread::yield();
        }
    });
    int replaced_between = 0;
    for (int i = 0; i < 40; ++i) {
        // started_on is the recorder this start really ran on. The start must succeed for either
        // microphone name, although the fixture adds only "Desk mic" to the host.
        auto [started_on, s] = orvane::testing::start_in_slot(*state->recorder);
        ASSERT_TRUE(s.ok()) << s.error();
        std::optional<audio::AudioRecorder::Started> started(std::move(s).value());
        // Rebuilds get their turn at the mutex while the recording runs.
        std::this_thread::sleep_for(3ms);
        {
            // One lock covers both checks and the stop, so no rebuild can slip in between and make
            // a correct run look like a failure.
            std::lock_guard lock(state->recorder->mutex);
            EXPECT_TRUE(started_on->is_recording()) << i;
            EXPECT_EQ(state->recorder->recorder, started_on) << i;
            started_on->stop();
        }
        // Between recordings the rebuilds go through.
        const auto idle_on = recorder();
        for (int j = 0; j < 200 && recorder() == idle_on; ++j) std::this_thread::sleep_for(1ms);
        if (recorder() != idle_on) ++replaced_between;
    }
    done.store(true);
    changer.join();
    // At least one of the 40 gaps must see a replacement; otherwise the checks above would pass
    // without a rebuild ever having competed with a start.
    EXPECT_GT(replaced_between, 0);
    // Set only after the changer thread has been joined, or that thread could overwrite the value
    // before the last rebuild.
    state->settings->set_input_device(std::string("Headset"));
    hook();
    EXPECT_TRUE(rebuilt_for("Headset", audio::AudioEncoding::Opus));
}

// No session is begun here: restoring a snapshot is enough to trigger the rebuild, because it
// changes both encoding and microphone.
TEST_F(RecorderSync, EndingASessionThroughTheCommandPathRebuildsToo) {
    PowerModeSettings snapshot;
    snapshot.audio_encoding = "pcm";
    snapshot.input_device = "Back mic";
    ASSERT_TRUE(
        application::services::recorder_sync::restore_original_settings(*state, snapshot).ok());
    EXPECT_TRUE(rebuilt_for("Back mic", audio::AudioEncoding::Pcm16Bit));
}

}  // namespace
