/*
 * Holds the current settings in memory and mirrors them to settings.json. Loading takes the
 * starting record from the file if it parses, and otherwise from the defaults. A setter first
 * checks its argument where there is a rule for it, then hands a small change to update, which
 * applies it and calls persist under one write lock, so files are written in the order of the
 * changes. A setter's result tells whether the value was accepted, not whether it reached the
 * disk.
 */
#include "settings/settings_storage.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/fs/fs.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/terminal/stderr_terminal.hpp"
#include "core/text/escape.hpp"
#include "settings/url_check.hpp"

namespace orvane::settings {
namespace {

// The logger is created at the first call; C++ guarantees that concurrent first calls initialize
// the static once.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::settings");
    return logger;
}

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> accepted) {
    for (auto a : accepted) {
        if (value == a) return true;
    }
    return false;
}

core::Result<void> check_server_url(std::string_view text) {
    auto parsed = parse_url(text);
    if (!parsed) return core::fail(fmt::format("无效的 URL: {}", parsed.error()));
    const ParsedUrl& url = parsed.value();
    if (url.scheme != "http" && url.scheme != "https")
        return core::fail("只允许 HTTP 和 HTTPS 协议");
    if (!url.host) return core::fail("URL 必须包含主机名");
    if (url.host->empty()) return core::fail("主机名不能为空");
    return {};
}

}  // namespace

std::shared_ptr<SettingsStorage> SettingsStorage::load(const std::filesystem::path& data_dir,
                                                       core::fs::DataFolderGuard guard) {
    core::fs::StoreFile store_file(data_dir / "settings.json");
    // Starts out as the defaults. A parsed file replaces the record as a whole, so a broken file
    // cannot leave a mixture of read and default values.
    AppSettings settings;
    auto file = store_file.load(*log(), guard);
    switch (file.status) {
        case core::fs::ReadStatus::Absent:
            break;
        case core::fs::ReadStatus::Error:
            log()->error("Failed to read settings file: {}", file.error);
            break;
        case core::fs::ReadStatus::Ok: {
            auto parsed = core::json::read_text<AppSettings>(file.text);
            if (parsed) {
                settings = std::move(parsed.value());
                log()->info("Loaded settings");
            } else {
                log()->error("Failed to parse settings file: {}", parsed.error());
                // Someone who started the program from a terminal after editing
                // the file learns at once why their server URL is not used.
                if (core::terminal::stderr_is_terminal()) {
                    std::fputs(fmt::format("orvane: {} is not used, the defaults are: {}\n",
                                           (data_dir / "settings.json").string(), parsed.error())
                                   .c_str(),
                               stderr);
                }
                // The mark travels with store_file when it is moved into the storage below, so it
                // has to be set before that.
                store_file.mark_unusable();
            }
            break;
        }
    }
    return std::make_shared<SettingsStorage>(std::move(store_file), std::move(settings));
}

SettingsStorage::SettingsStorage(std::filesystem::path path, AppSettings settings)
    : SettingsStorage(core::fs::StoreFile(std::move(path)), std::move(settings)) {}

SettingsStorage::SettingsStorage(core::fs::StoreFile file, AppSettings settings)
    : file_(std::move(file)), settings_(std::move(settings)) {}

// The copy is complete before the lock is released, so the caller can go on using it while setters
// run. Several readers can copy at the same time.
AppSettings SettingsStorage::get() const {
    std::shared_lock lock(mutex_);
    return settings_;
}

// The exclusive lock keeps the reporter from being replaced while persist is reporting through the
// same file_.
void SettingsStorage::report_saves(core::fs::StoreFile::Reporter reporter) {
    std::unique_lock lock(mutex_);
    file_.report_to(std::move(reporter));
}

void SettingsStorage::save_again() {
    std::unique_lock lock(mutex_);
    persist(settings_);
}

// The setters end here. Change and write share one lock, so two threads cannot write their records
// in the wrong order, and readers wait until the write is over. The mutex is not recursive: a
// change that called get or another setter would block itself. Nothing compares old and new, so
// setting an equal value writes the file again.
template <class Change>
void SettingsStorage::update(Change&& change) {
    std::unique_lock lock(mutex_);
    change(settings_);
    persist(settings_);
}

void SettingsStorage::persist(const AppSettings& settings) {
    log()->info("[Settings] Persisting settings to: {}", core::text::debug_quoted(path().native()));

    const auto parent = path().parent_path();
    // A bare file name has an empty parent and needs no folder. The folder is looked up at each
    // save because it can disappear while the program runs; the error_code overload keeps a failed
    // lookup from throwing.
    if (!parent.empty()) {
        std::error_code ec;
        (void)std::filesystem::status(parent, ec);
        if (ec) {
            if (auto made = core::fs::ensure_dir(parent); !made) {
                log()->error("[Settings] Failed to create storage directory: {}", made.error());
                // No write follows on this path, so the failure is reported here. The changed
                // value stays in settings_.
                file_.report(core::fs::SaveOutcome::failed(made.error()));
                return;
            }
        }
    }

    std::string bytes;
    // The whole text is built before the file is touched, so a record that cannot be serialized
    // leaves the file on disk as it was.
    try {
        bytes = core::json::write_pretty(settings);
    } catch (const std::exception& e) {
        log()->error("[Settings] Failed to serialize settings: {}", e.what());
        file_.report(core::fs::SaveOutcome::failed(e.what()));
        return;
    }

    const auto written = file_.write(*log(), bytes);
    switch (written.status) {
        case core::fs::StoreFile::Written::Yes:
            log()->info("[Settings] Settings persisted successfully");
            break;
        case core::fs::StoreFile::Written::Failed:
            log()->error("[Settings] Failed to write settings file: {}", written.error);
            break;
        case core::fs::StoreFile::Written::Skipped:
            break;  // logged by the write
    }
}

core::Result<void> SettingsStorage::set_server_url(std::string_view url) {
    // The check needs nothing but the argument, so it runs before the lock is taken and a refused
    // URL delays no reader.
    if (auto checked = check_server_url(url); !checked) return checked;
    update([&](AppSettings& s) { s.server_url = std::string(url); });
    return {};
}

core::Result<void> SettingsStorage::set_asr_language(std::string_view language) {
    // The comparison is exact, so "ZH" is refused. The list differs from that of set_ui_language:
    // "ko" and "yue" are accepted here but not there, "system" there but not here.
    if (!is_one_of(language, {"zh", "en", "ja", "ko", "yue"})) {
        return core::fail(fmt::format("不支持的语言: {}", language));
    }
    update([&](AppSettings& s) { s.asr_language = std::string(language); });
    return {};
}

core::Result<void> SettingsStorage::set_ui_language(std::string_view language) {
    if (!is_one_of(language, {"zh", "en", "ja", "system"})) {
        return core::fail(fmt::format("不支持的界面语言: {}", language));
    }
    update([&](AppSettings& s) { s.ui_language = std::string(language); });
    return {};
}

core::Result<void> SettingsStorage::set_audio_encoding(std::string_view encoding) {
    if (!is_one_of(encoding, {"opus", "pcm"})) {
        return core::fail(fmt::format("不支持的编码格式: {}", encoding));
    }
    update([&](AppSettings& s) { s.audio_encoding = std::string(encoding); });
    return {};
}

core::Result<void> SettingsStorage::set_recording_mode(std::string_view mode) {
    if (!is_one_of(mode, {"toggle", "hold"})) {
        return core::fail(fmt::format("不支持的录音模式: {}", mode));
    }
    update([&](AppSettings& s) { s.recording_mode = std::string(mode); });
    return {};
}

void SettingsStorage::set_auto_punctuation(bool enabled) {
    update([&](AppSettings& s) { s.auto_punctuation = enabled; });
}

void SettingsStorage::set_show_in_dock(bool enabled) {
    update([&](AppSettings& s) { s.show_in_dock = enabled; });
}

void SettingsStorage::set_show_text_in_floating_window(bool enabled) {
    update([&](AppSettings& s) { s.show_text_in_floating_window = enabled; });
}

void SettingsStorage::set_input_device(std::optional<std::string> device) {
    // Moving out of the captured parameter relies on update calling the change exactly once; the
    // setters below do the same.
    update([&](AppSettings& s) { s.input_device = std::move(device); });
}

void SettingsStorage::set_preferred_ai_provider(std::optional<std::string> provider) {
    update([&](AppSettings& s) { s.preferred_ai_provider = std::move(provider); });
}

void SettingsStorage::set_preferred_ai_model(std::optional<std::string> model) {
    update([&](AppSettings& s) { s.preferred_ai_model = std::move(model); });
}

void SettingsStorage::set_preferred_asr_provider(std::optional<std::string> provider) {
    update([&](AppSettings& s) { s.preferred_asr_provider = std::move(provider); });
}

void SettingsStorage::set_shortcut(std::string shortcut) {
    log()->info("[Shortcut] SettingsStorage::set_shortcut called with: '{}'", shortcut);
    update([&](AppSettings& s) {
        // Logged inside the change, where the lock guarantees that the old value shown is the one
        // being replaced, and before the move, which leaves the parameter's content unspecified.
        log()->info("[Shortcut] Updating shortcut from '{}' to '{}'", s.shortcut, shortcut);
        s.shortcut = std::move(shortcut);
    });
    log()->info("[Shortcut] Shortcut updated and persisted");
}

void SettingsStorage::set_provider_preferences(std::optional<std::string> ai_provider,
                                               std::optional<std::string> ai_model,
                                               std::optional<std::string> asr_provider) {
    // The lock is released between the calls, so a reader can briefly see the new AI provider
    // together with the old model.
    set_preferred_ai_provider(std::move(ai_provider));
    set_preferred_ai_model(std::move(ai_model));
    set_preferred_asr_provider(std::move(asr_provider));
}

}  // namespace orvane::settings
