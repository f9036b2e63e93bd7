#include "core/fs/store_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "core/fs/atomic_write.hpp"
#include "core/fs/ensure_dir.hpp"
#include "core/fs/keep_aside.hpp"
#include "core/fs/link_target.hpp"
#include "core/fs/os_error.hpp"

namespace orvane::core::fs {

namespace {

// Something is at `path` although reading found nothing there: a name that
// exists but cannot be examined (a loop of links, a link into a folder that
// may not be searched). A plain absence is ENOENT at the final stat.
bool exists_unexamined(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno == ENOENT) return false;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ReadResult StoreFile::load(spdlog::logger& log, DataFolderGuard guard) {
    const auto now = std::chrono::system_clock::now();
    remove_leftovers(log, path_, guard, now);
    const auto linked = linked_file(path_);
    if (linked.ok() && linked.value().through_link) {
        if (!linked.value().refused.empty()) {
            // Neither read nor, later, written: the store starts as for a file
            // it cannot read.
            keep_aside_ = true;
            return {ReadStatus::Error, {}, linked.value().refused};
        }
        // The target's folder is shared with whoever else writes there: only
        // what is old enough to be no save in progress is removed.
        remove_leftovers(log, linked.value().path, DataFolderGuard::NotHeld, now);
    }

    auto file = read_text_file(path_);
    if (file.status == ReadStatus::Error ||
        (file.status == ReadStatus::Absent && exists_unexamined(path_)))
        keep_aside_ = true;
    return file;
}

StoreFile::WriteOutcome StoreFile::write(spdlog::logger& log, std::string_view bytes) {
    auto target = linked_file(path_);
    if (!target.ok()) {
        report(SaveOutcome::failed(target.error()));
        return {Written::Failed, target.error()};
    }
    if (!target.value().refused.empty()) {
        log.error("Not writing {}: {}; the change is kept in memory only", path_.string(),
                  target.value().refused);
        report(SaveOutcome::refused(target.value().refused));
        return {Written::Skipped, {}};
    }
    const auto& file = target.value().path;
    if (keep_aside_) {
        auto kept = keep_aside(file, std::chrono::system_clock::now());
        if (!kept.ok()) {
            log.error("Not writing {}: the unreadable file could not be kept aside: {}",
                      file.string(), kept.error());
            report(SaveOutcome::failed(kept.error()));
            return {Written::Skipped, {}};
        }
        if (kept.value()) {
            log.warn("Kept the unreadable file {} aside as {}", file.string(),
                     kept.value()->string());
        }
        keep_aside_ = false;
    }
    if (auto written = atomic_write(file, bytes); !written) {
        report(SaveOutcome::failed(written.error()));
        return {Written::Failed, written.error()};
    }
    report(SaveOutcome::written());
    return {};
}

core::Result<void> StoreFile::remove(spdlog::logger& log) {
    auto target = linked_file(path_);
    if (!target.ok()) return core::fail(target.error());
    if (!target.value().refused.empty()) {
        log.error("Not removing {}: {}", path_.string(), target.value().refused);
        return {};
    }
    // Through a link its target goes, as a save would have replaced it; the
    // link stays for the next save.
    if (::unlink(target.value().path.c_str()) != 0 && errno != ENOENT)
        return core::fail(os_error_text(errno));
    return {};
}

void log_store_text(spdlog::logger& log, spdlog::level::level_enum level, std::string_view text,
                    std::string_view value) {
    log.log(level, "{}", fmt::format(fmt::runtime(text), value));
}

void save_store_file(spdlog::logger& log, StoreFile& store_file, const StoreFileTexts& texts,
                     const std::function<std::string()>& serialise) {
    // A missing folder and a file in the folder's place fail here alike.
    if (auto made = ensure_dir(store_file.path().parent_path()); !made) {
        log.error("Failed to create storage directory: {}", made.error());
        store_file.report(SaveOutcome::failed(made.error()));
        return;
    }
    std::string bytes;
    try {
        bytes = serialise();
    } catch (const std::exception& e) {
        log_store_text(log, spdlog::level::err, texts.serialize_failed, e.what());
        store_file.report(SaveOutcome::failed(e.what()));
        return;
    }
    auto written = store_file.write(log, bytes);
    if (written.status == StoreFile::Written::Failed)
        log_store_text(log, spdlog::level::err, texts.write_failed, written.error);
}

}  // namespace orvane::core::fs
