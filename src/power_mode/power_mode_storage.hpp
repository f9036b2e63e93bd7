#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/fs/leftovers.hpp"
#include "core/fs/store_file.hpp"
#include "core/result.hpp"
#include "power_mode/power_mode_records.hpp"

namespace orvane::power_mode {

// The power modes, mirrored in power_modes.json, and the running session.
// The mode list and the session each sit behind their own readers-writer
// lock; the only nesting is session lock, then list lock (active_config).
// Every reader gets copies. A failed write of the mode list is logged and
// reported (report_saves): the change stays in memory and is written again
// later.
class PowerModeStorage {
  public:
    // Reads `data_dir`/power_modes.json (absent, unreadable or unparsable:
    // no modes; the first change keeps such a file aside) and deletes a
    // session file left by an earlier run unread. First removes what crashed
    // saves of either file left (core::fs::StoreFile; `guard` says whether
    // start-up holds the data folder's guard).
    static std::shared_ptr<PowerModeStorage> load(
        const std::filesystem::path& data_dir,
        core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

    PowerModeStorage(std::filesystem::path file_path, std::filesystem::path session_path,
                     std::vector<PowerModeConfig> configs);
    PowerModeStorage(core::fs::StoreFile file, std::filesystem::path session_path,
                     std::vector<PowerModeConfig> configs);
    PowerModeStorage(const PowerModeStorage&) = delete;
    PowerModeStorage& operator=(const PowerModeStorage&) = delete;

    const std::filesystem::path& file_path() const { return file_.path(); }
    const std::filesystem::path& session_path() const { return session_path_; }

    // Where each save's outcome of the mode list goes (core::fs::StoreSaves).
    void report_saves(core::fs::StoreFile::Reporter reporter);
    // Writes the mode list in memory again.
    void save_again();

    std::vector<PowerModeConfig> get_all() const;
    std::optional<PowerModeConfig> get_by_id(const std::string& id) const;
    std::vector<PowerModeConfig> enabled_configs() const;
    // The mode of the running session; absent without a session or when
    // that mode is gone.
    std::optional<PowerModeConfig> active_config() const;

    core::Result<PowerModeConfig> create(std::string name, std::string emoji,
                                         std::optional<std::string> icon);
    core::Result<PowerModeConfig> update(PowerModeConfig config);
    core::Result<void> remove(const std::string& id);
    core::Result<void> set_default(const std::string& id);
    void clear_default();
    core::Result<bool> toggle_enabled(const std::string& id);

    // Session half. begin writes the session file (a failure is logged) and
    // replaces any held session without ending it.
    void begin_session(std::string config_id, PowerModeSettings original_settings);
    // Takes the session out and deletes its file; answers its snapshot.
    std::optional<PowerModeSettings> end_session();
    std::optional<PowerModeSession> current_session() const;

  private:
    // Called with the list lock held exclusively.
    void save(const std::vector<PowerModeConfig>& configs) const;

    // Changed by saves only, which run under the list lock held exclusively.
    mutable core::fs::StoreFile file_;
    std::filesystem::path session_path_;
    mutable std::shared_mutex configs_mutex_;
    std::vector<PowerModeConfig> configs_;
    mutable std::shared_mutex session_mutex_;
    std::optional<PowerModeSession> session_;
};

}  // namespace orvane::power_mode
