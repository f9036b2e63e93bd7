#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/fs/leftovers.hpp"
#include "core/fs/store_file.hpp"
#include "core/result.hpp"
#include "settings/settings_record.hpp"

namespace orvane::settings {

// The settings store: the current AppSettings behind a readers-writer lock,
// mirrored in settings.json. The file is read once by `load`; afterwards the
// record in memory is the truth and every setter rewrites the whole file
// under the write lock. A failed write is logged and reported (report_saves):
// the new value stays active in memory and is written again later.
class SettingsStorage {
  public:
    // Reads `data_dir`/settings.json, after removing what crashed saves left
    // (core::fs::StoreFile; `guard` says whether start-up holds the data
    // folder's guard); falls back to the defaults (logging unreadable or
    // unparsable files, which the first change keeps aside) and never fails.
    // Writes nothing.
    static std::shared_ptr<SettingsStorage> load(
        const std::filesystem::path& data_dir,
        core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

    SettingsStorage(std::filesystem::path path, AppSettings settings);
    SettingsStorage(core::fs::StoreFile file, AppSettings settings);
    SettingsStorage(const SettingsStorage&) = delete;
    SettingsStorage& operator=(const SettingsStorage&) = delete;

    // A consistent copy of the whole record.
    AppSettings get() const;
    const std::filesystem::path& path() const { return file_.path(); }

    // Validated setters: a refused value changes and writes nothing; the
    // message names the value exactly as given.
    core::Result<void> set_server_url(std::string_view url);
    core::Result<void> set_asr_language(std::string_view language);
    core::Result<void> set_ui_language(std::string_view language);
    core::Result<void> set_audio_encoding(std::string_view encoding);
    core::Result<void> set_recording_mode(std::string_view mode);

    void set_auto_punctuation(bool enabled);
    void set_show_in_dock(bool enabled);
    void set_show_text_in_floating_window(bool enabled);
    // An absent value clears the field.
    void set_input_device(std::optional<std::string> device);
    void set_preferred_ai_provider(std::optional<std::string> provider);
    void set_preferred_ai_model(std::optional<std::string> model);
    void set_preferred_asr_provider(std::optional<std::string> provider);
    // Stores any text; shortcut validation and registration happen before.
    void set_shortcut(std::string shortcut);

    // Three separate setter calls (three writes), each unconditional: an
    // absent argument clears its preference.
    void set_provider_preferences(std::optional<std::string> ai_provider,
                                  std::optional<std::string> ai_model,
                                  std::optional<std::string> asr_provider);

    // Where each save's outcome goes (core::fs::StoreSaves).
    void report_saves(core::fs::StoreFile::Reporter reporter);
    // Writes the record in memory again, as a setter would.
    void save_again();

  private:
    template <class Change>
    void update(Change&& change);
    // Writes `settings` to the file; called with the write lock held.
    void persist(const AppSettings& settings);

    core::fs::StoreFile file_;
    mutable std::shared_mutex mutex_;
    AppSettings settings_;
};

}  // namespace orvane::settings
