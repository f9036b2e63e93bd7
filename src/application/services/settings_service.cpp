#include "application/services/settings_service.hpp"

#include "audio/recorder.hpp"
#include "core/logging/logging.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::application::services::settings_service {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::settings_service");
    return logger;
}

// With the slot's mutex held: builds the new recorder and swaps it in; the
// old one is released here, still under the mutex.
void rebuild_locked(settings::SettingsStorage& settings, state::RecorderSlot& slot,
                    std::optional<std::string> input_device) {
    const auto snapshot = settings.get();
    audio::RecorderConfig config;
    config.input_device = std::move(input_device);
    config.sample_rate = 16000;
    config.frame_duration_ms = 20;
    config.channels = 1;
    config.encoding = audio::encoding_from_setting(snapshot.audio_encoding);
    std::shared_ptr<platform::AudioHost> host = slot.recorder ? slot.recorder->host() : nullptr;
    std::shared_ptr<audio::AudioRecorder> old = std::move(slot.recorder);
    slot.recorder = std::make_shared<audio::AudioRecorder>(std::move(config), std::move(host));
    old.reset();
}

bool recording(const state::RecorderSlot& slot) {
    return slot.recorder && slot.recorder->is_recording();
}

}  // namespace

// The check and the rebuild share one hold of the recorder's mutex, so a
// recording that starts in between can never be stopped by the rebuild. The
// settings store's own lock is taken inside it; the store never calls out
// while holding that lock, so the two cannot deadlock.
core::Result<void> set_input_device(const state::AppState& state,
                                    std::optional<std::string> device_name) {
    std::lock_guard lock(state.recorder->mutex);
    if (recording(*state.recorder)) return core::fail("录音中无法切换麦克风");
    state.settings->set_input_device(device_name);
    rebuild_locked(*state.settings, *state.recorder, std::move(device_name));
    log()->info("AudioRecorder recreated with new input device setting");
    return {};
}

bool switch_input_device_if_idle(const state::AppState& state,
                                 std::optional<std::string> device_name,
                                 const std::function<void()>& stored) {
    std::lock_guard lock(state.recorder->mutex);
    if (recording(*state.recorder)) return false;
    state.settings->set_input_device(device_name);
    if (stored) stored();
    rebuild_locked(*state.settings, *state.recorder, std::move(device_name));
    return true;
}

core::Result<void> set_audio_encoding(const state::AppState& state, std::string_view encoding) {
    std::lock_guard lock(state.recorder->mutex);
    if (recording(*state.recorder)) return core::fail("录音中无法切换音频编码");
    if (auto stored = state.settings->set_audio_encoding(encoding); !stored.ok()) return stored;
    rebuild_locked(*state.settings, *state.recorder, state.settings->get().input_device);
    log()->info("[AudioEncoding] AudioRecorder recreated with new encoding: {}", encoding);
    return {};
}

void recreate_recorder(settings::SettingsStorage& settings, state::RecorderSlot& slot,
                       std::optional<std::string> input_device) {
    std::lock_guard lock(slot.mutex);
    rebuild_locked(settings, slot, std::move(input_device));
}

bool recreate_recorder_if_idle(settings::SettingsStorage& settings, state::RecorderSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (recording(slot)) return false;
    rebuild_locked(settings, slot, settings.get().input_device);
    return true;
}

bool rebuild_stale_recorder_locked(settings::SettingsStorage& settings, state::RecorderSlot& slot) {
    if (!slot.recorder || recording(slot)) return false;
    const auto snapshot = settings.get();
    const auto& built = slot.recorder->config();
    if (built.input_device == snapshot.input_device &&
        built.encoding == audio::encoding_from_setting(snapshot.audio_encoding))
        return false;
    rebuild_locked(settings, slot, snapshot.input_device);
    return true;
}

}  // namespace orvane::application::services::settings_service
