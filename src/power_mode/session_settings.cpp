/*
 * Copies the user's settings into a snapshot and writes a mode's overrides, or later that
 * snapshot, through the store's setters. Both directions share apply_power_mode_settings;
 * clear_unset tells a restore from an override, and apply_and_sync adds the callback for audio
 * changes.
 */
#include "power_mode/session_settings.hpp"

#include "settings/settings_storage.hpp"

namespace orvane::power_mode {

PowerModeSettings snapshot_original_settings(const settings::AppSettings& s) {
    PowerModeSettings snap;
    snap.asr_language = s.asr_language;
    snap.auto_punctuation = s.auto_punctuation;
    snap.audio_encoding = s.audio_encoding;
    snap.recording_mode = s.recording_mode;
    // From here on the source values are optional themselves: an absent one stays absent and means
    // the user had none set.
    snap.input_device = s.input_device;
    snap.preferred_ai_provider = s.preferred_ai_provider;
    snap.preferred_ai_model = s.preferred_ai_model;
    snap.preferred_asr_provider = s.preferred_asr_provider;
    return snap;
}

core::Result<void> apply_power_mode_settings(settings::SettingsStorage& store,
                                             const PowerModeSettings& s, bool clear_unset) {
    if (s.asr_language) {
        if (auto r = store.set_asr_language(*s.asr_language); !r) return r;
    }
    if (s.auto_punctuation) store.set_auto_punctuation(*s.auto_punctuation);
    if (s.audio_encoding) {
        if (auto r = store.set_audio_encoding(*s.audio_encoding); !r) return r;
    }
    if (s.recording_mode) {
        if (auto r = store.set_recording_mode(*s.recording_mode); !r) return r;
    }
    // Example: the user had no microphone chosen and a mode set one. Restoring with clear_unset on
    // passes the empty value and removes it; with the flag off, an absent field would leave the
    // mode's microphone in place.
    if (s.input_device || clear_unset) store.set_input_device(s.input_device);
    if (s.preferred_ai_provider || clear_unset)
        store.set_preferred_ai_provider(s.preferred_ai_provider);
    if (s.preferred_ai_model || clear_unset) store.set_preferred_ai_model(s.preferred_ai_model);
    if (s.preferred_asr_provider || clear_unset)
        store.set_preferred_asr_provider(s.preferred_asr_provider);
    return {};
}

core::Result<void> apply_and_sync(settings::SettingsStorage& store, const PowerModeSettings& s,
                                  bool clear_unset, const AudioSettingsChanged& changed) {
    const auto before = store.get();
    // A refusal is held back until the comparison is done, since earlier setters may already have
    // changed the encoding.
    auto result = apply_power_mode_settings(store, s, clear_unset);
    if (changed) {
        const auto after = store.get();
        if (after.audio_encoding != before.audio_encoding ||
            after.input_device != before.input_device)
            changed();
    }
    return result;
}

}  // namespace orvane::power_mode
