/*
 * Holds the list of power modes and the running session in memory and mirrors each to its own JSON
 * file in the data folder. `load` reads the list and clears a session file left behind, then
 * builds the storage. A change to the list takes `configs_mutex_` exclusively, checks its
 * conditions, edits the list and saves it whole before letting go, so the saves follow the order
 * of the changes. The session has a separate lock, `session_mutex_`, and readers get copies that
 * stay valid after the locks are released.
 */
#include "power_mode/power_mode_storage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "core/fs/fs.hpp"
#include "core/fs/store_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/uuid.hpp"

namespace orvane::power_mode {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::power_mode");
    return logger;
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as present. A failing lookup is reported through `ec`, which is dropped, rather than thrown.
bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// `List` is deduced as const in the reading methods and non-const in the changing ones, so one
// template gives the matching iterator type. The answer is `end()` when no mode has the id; it is
// valid only while the caller holds the lock and leaves the list's size alone.
template <class List>
auto find_id(List& configs, const std::string& id) {
    return std::find_if(configs.begin(), configs.end(),
                        [&](const PowerModeConfig& c) { return c.id == id; });
}

constexpr core::fs::StoreFileTexts kFileTexts{
    .read_failed = "Failed to read power modes file: {}",
    .parse_failed = "Failed to parse power modes file: {}",
    .loaded = "Loaded {} power mode configurations",
    .serialize_failed = "Failed to serialize power modes: {}",
    .write_failed = "Failed to write power modes file: {}",
};

std::string not_found(const std::string& id) { return fmt::format("未找到配置: {}", id); }
std::string name_taken(const std::string& name) { return fmt::format("配置名称已存在: {}", name); }

}  // namespace

std::shared_ptr<PowerModeStorage> PowerModeStorage::load(const std::filesystem::path& data_dir,
                                                         core::fs::DataFolderGuard guard) {
    core::fs::StoreFile file(data_dir / "power_modes.json");
    auto session_path = data_dir / "power_mode_session.json";
    auto configs =
        core::fs::load_store_file<std::vector<PowerModeConfig>>(*log(), file, guard, kFileTexts);
    core::fs::remove_leftovers(*log(), session_path, guard, std::chrono::system_clock::now());

    // A session of an earlier run was never ended; its snapshot is not restored.
    if (path_exists(session_path)) {
        log()->info("Found abandoned power mode session, clearing...");
        std::error_code ec;
        // Errors are ignored so that a file that cannot be deleted does not stop the load. For a
        // link, this removes the link and not its target, which agrees with `path_exists`.
        std::filesystem::remove(session_path, ec);
    }
    return std::make_shared<PowerModeStorage>(std::move(file), std::move(session_path),
                                              std::move(configs));
}

PowerModeStorage::PowerModeStorage(std::filesystem::path file_path,
                                   std::filesystem::path session_path,
                                   std::vector<PowerModeConfig> configs)
    : PowerModeStorage(core::fs::StoreFile(std::move(file_path)), std::move(session_path),
                       std::move(configs)) {}

PowerModeStorage::PowerModeStorage(core::fs::StoreFile file, std::filesystem::path session_path,
                                   std::vector<PowerModeConfig> configs)
    : file_(std::move(file)),
      session_path_(std::move(session_path)),
      configs_(std::move(configs)) {}

// Every save uses `file_` under the same exclusive lock, so the reporter is never exchanged in the
// middle of one.
void PowerModeStorage::report_saves(core::fs::StoreFile::Reporter reporter) {
    std::unique_lock lock(configs_mutex_);
    file_.report_to(std::move(reporter));
}

// Writes the list as it stands, without changing a mode or its `updated_at`. The lock is exclusive
// although the list is only read, so that two saves cannot overlap.
void PowerModeStorage::save_again() {
    std::unique_lock lock(configs_mutex_);
    save(configs_);
}

std::vector<PowerModeConfig> PowerModeStorage::get_all() const {
    std::shared_lock lock(configs_mutex_);
    return configs_;
}

std::optional<PowerModeConfig> PowerModeStorage::get_by_id(const std::string& id) const {
    std::shared_lock lock(configs_mutex_);
    auto it = find_id(configs_, id);
    if (it == configs_.end()) return std::nullopt;
    return *it;
}

std::vector<PowerModeConfig> PowerModeStorage::enabled_configs() const {
    std::shared_lock lock(configs_mutex_);
    std::vector<PowerModeConfig> out;
    for (const auto& c : configs_) {
        if (c.is_enabled) out.push_back(c);
    }
    return out;
}

// Takes `session_mutex_` and then, inside `get_by_id`, `configs_mutex_`. No method here takes them
// the other way round; one that did could deadlock with this. The answer is also empty when the
// session's mode has since been deleted, because `remove` does not touch the session.
std::optional<PowerModeConfig> PowerModeStorage::active_config() const {
    std::shared_lock lock(session_mutex_);
    if (!session_) return std::nullopt;
    return get_by_id(session_->config_id);
}

core::Result<PowerModeConfig> PowerModeStorage::create(std::string name, std::string emoji,
                                                       std::optional<std::string> icon) {
    std::unique_lock lock(configs_mutex_);
    for (const auto& c : configs_) {
        // Names are compared byte for byte, so "Work" and "work" can both exist. The check and the
        // insertion share one lock, so two simultaneous calls cannot both add the same name.
        if (c.name == name) return core::fail(name_taken(name));
    }
    PowerModeConfig config;
    config.id = core::uuid_v4();
    config.name = std::move(name);
    config.emoji = std::move(emoji);
    config.icon = std::move(icon);
    config.created_at = now_secs();
    config.updated_at = config.created_at;
    configs_.push_back(config);
    save(configs_);
    log()->info("Created power mode: {}", config.name);
    return config;
}

core::Result<PowerModeConfig> PowerModeStorage::update(PowerModeConfig config) {
    std::unique_lock lock(configs_mutex_);
    // The name check comes first, so an unknown id with a clashing name gets it.
    for (const auto& c : configs_) {
        // The mode's own entry is skipped, otherwise saving it without a rename would clash with
        // itself.
        if (c.id != config.id && c.name == config.name) return core::fail(name_taken(config.name));
    }
    auto it = find_id(configs_, config.id);
    if (it == configs_.end()) return core::fail(not_found(config.id));
    // The stored flag wins over the caller's, so an outdated copy cannot bring back an old default
    // or add a second one. The other fields come from the caller, except `updated_at`, which is
    // stamped next.
    config.is_default = it->is_default;
    config.updated_at = now_secs();
    *it = config;
    save(configs_);
    log()->info("Updated power mode: {}", config.name);
    return config;
}

core::Result<void> PowerModeStorage::remove(const std::string& id) {
    std::unique_lock lock(configs_mutex_);
    auto it = find_id(configs_, id);
    if (it == configs_.end()) return core::fail(not_found(id));
    // Only a default mode that stands alone is protected. With two modes the default one can go,
    // which leaves no default, and a single mode that is not the default can go too, which leaves
    // the list empty.
    if (configs_.size() == 1 && configs_.front().is_default)
        return core::fail("无法删除唯一的默认配置");
    std::erase_if(configs_, [&](const PowerModeConfig& c) { return c.id == id; });
    save(configs_);
    log()->info("Deleted power mode: {}", id);
    return {};
}

core::Result<void> PowerModeStorage::set_default(const std::string& id) {
    std::unique_lock lock(configs_mutex_);
    auto it = find_id(configs_, id);
    if (it == configs_.end()) return core::fail(not_found(id));
    // The id was looked up first, so an unknown one leaves the present default in place. Clearing
    // every flag before setting one keeps at most one default, and `it` stays valid because no
    // element is added or removed.
    for (auto& c : configs_) c.is_default = false;
    it->is_default = true;
    save(configs_);
    log()->info("Set default power mode: {}", it->name);
    return {};
}

void PowerModeStorage::clear_default() {
    std::unique_lock lock(configs_mutex_);
    for (auto& c : configs_) c.is_default = false;
    save(configs_);
    log()->info("Cleared default power mode");
}

// Answers the new state, not the previous one. Like the changes of default, it leaves `updated_at`
// as it was.
core::Result<bool> PowerModeStorage::toggle_enabled(const std::string& id) {
    std::unique_lock lock(configs_mutex_);
    auto it = find_id(configs_, id);
    if (it == configs_.end()) return core::fail(not_found(id));
    it->is_enabled = !it->is_enabled;
    save(configs_);
    log()->info("Power mode {} {}", it->name, it->is_enabled ? "enabled" : "disabled");
    return it->is_enabled;
}

// The caller must hold `configs_mutex_` exclusively. Nothing is returned, so the change in memory
// stands whatever becomes of the write; `save_again` can repeat it.
void PowerModeStorage::save(const std::vector<PowerModeConfig>& configs) const {
    core::fs::save_store_file(*log(), file_, kFileTexts,
                              [&configs] { return core::json::write_pretty(configs); });
}

void PowerModeStorage::begin_session(std::string config_id, PowerModeSettings original_settings) {
    PowerModeSession session{std::move(config_id), std::move(original_settings), now_secs()};
    // The file is written before the session is swapped in; its folder is not created.
    // Through a link only as every store file goes (StoreFile).
    core::fs::StoreFile session_file(session_path_);
    // A failed write is only logged: the session still begins, since `end_session` takes the
    // settings from memory and not from this file.
    if (auto written = session_file.write(*log(), core::json::write_compact(session));
        written.status == core::fs::StoreFile::Written::Failed) {
        log()->error("Failed to write session file: {}", written.error);
    }
    // Copied because `session` is moved from before the last log line needs the id.
    const std::string id = session.config_id;
    {
        // The lock covers just the swap, so readers of the session do not wait for the disk. A
        // session already running is replaced together with its snapshot.
        std::unique_lock lock(session_mutex_);
        session_ = std::move(session);
    }
    log()->info("Began power mode session for config: {}", id);
}

std::optional<PowerModeSettings> PowerModeStorage::end_session() {
    std::unique_lock lock(session_mutex_);
    if (!session_) return std::nullopt;
    PowerModeSession ended = std::move(*session_);
    // Moving out of an optional leaves it engaged, so without the reset a second call would find a
    // session again and return emptied settings.
    session_.reset();
    std::error_code ec;
    std::filesystem::remove(session_path_, ec);
    log()->info("Ended power mode session for config: {}", ended.config_id);
    // A member of a local object is not moved implicitly on return; without `std::move` the
    // settings would be copied.
    return std::move(ended.original_settings);
}

std::optional<PowerModeSession> PowerModeStorage::current_session() const {
    std::shared_lock lock(session_mutex_);
    return session_;
}

}  // namespace orvane::power_mode
