// The file of a store (settings, history, vocabulary, power modes, token
// metadata) as every store treats it, and the load and save routines of the
// stores that keep one list.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/leftovers.hpp"
#include "core/fs/read_text_file.hpp"
#include "core/fs/store_saves.hpp"
#include "core/json/reader.hpp"

namespace orvane::core::fs {

// Nothing the user stored is lost by a save: a file that exists but could not
// be read or used is kept aside (keep_aside) before the first save replaces
// it, and a save through a symbolic link replaces the link's target, so the
// link stays. A link is followed only as linked_file allows (links and target
// of this user, the target a regular file or a name still to be made in a
// folder of this user); any other link is neither read nor written, and
// neither it nor what it leads to is touched. Every log line goes to the
// store's own logger.
class StoreFile {
  public:
    explicit StoreFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // Start-up: removes what crashed saves left beside the file and beside a
    // link's target (remove_leftovers; beside a target only leftovers older
    // than kUnguardedLeftoverAge, as that folder is not guarded), then reads
    // the file. Absent only when nothing is there; something there that
    // cannot be read (Error, or Absent for a name that exists but cannot be
    // examined) is kept aside before the first save. A link that may not be
    // followed is Error with the reason.
    ReadResult load(spdlog::logger& log, DataFolderGuard guard);

    // The store could not use what load() read (a parse failure): the file
    // is kept aside before the first save.
    void mark_unusable() { keep_aside_ = true; }

    enum class Written { Yes, Skipped, Failed };
    struct WriteOutcome {
        Written status = Written::Yes;
        std::string error;  // the OS error text when Failed
    };
    // Replaces the contents atomically (at the link's target, when the path
    // is a link). A link that may not be followed is left as it is, after
    // ERROR "Not writing {}: {}; the change is kept in memory only" (Skipped). A file due to be
    // kept aside is kept aside first, logging WARN "Kept the unreadable file {} aside as {}"; when
    // that fails the file is left as it is and nothing is written (Skipped), after ERROR "Not
    // writing {}: the unreadable file could not be kept aside: {}". Failed
    // leaves the store's own error line to the caller.
    WriteOutcome write(spdlog::logger& log, std::string_view bytes);

    // Where the outcome of every save of this file goes (StoreSaves): write()
    // reports its own; a save that fails before it (no folder, no text)
    // reports through report().
    using Reporter = std::function<void(const SaveOutcome&)>;
    void report_to(Reporter reporter) { reporter_ = std::move(reporter); }
    void report(const SaveOutcome& outcome) const {
        if (reporter_) reporter_(outcome);
    }

    // Deletes the file (a link's target, leaving the link). A link that may
    // not be followed is left, after ERROR "Not removing {}: {}". Error = the
    // OS error text; a file already gone is no error.
    core::Result<void> remove(spdlog::logger& log);

  private:
    std::filesystem::path path_;
    bool keep_aside_ = false;
    Reporter reporter_;
};

// The lines a store logs about its file; "{}" takes the error text (the
// count for `loaded`).
struct StoreFileTexts {
    std::string_view read_failed;       // "Failed to read history file: {}"
    std::string_view parse_failed;      // "Failed to parse history file: {}"
    std::string_view loaded;            // "Loaded {} history entries"
    std::string_view serialize_failed;  // "Failed to serialize history: {}"
    std::string_view write_failed;      // "Failed to write history file: {}"
};

void log_store_text(spdlog::logger& log, spdlog::level::level_enum level, std::string_view text,
                    std::string_view value);

// Reads the list a store keeps in its file (StoreFile::load). A missing file
// gives an empty list silently; an unreadable or unparsable one an empty list
// and one ERROR line.
template <class List>
List load_store_file(spdlog::logger& log, StoreFile& store_file, DataFolderGuard guard,
                     const StoreFileTexts& texts) {
    auto file = store_file.load(log, guard);
    switch (file.status) {
        case ReadStatus::Absent:
            return {};
        case ReadStatus::Error:
            log_store_text(log, spdlog::level::err, texts.read_failed, file.error);
            return {};
        case ReadStatus::Ok:
            break;
    }
    auto parsed = json::read_text<List>(file.text);
    if (!parsed) {
        log_store_text(log, spdlog::level::err, texts.parse_failed, parsed.error());
        store_file.mark_unusable();
        return {};
    }
    log_store_text(log, spdlog::level::info, texts.loaded, std::to_string(parsed.value().size()));
    return std::move(parsed.value());
}

// Rewrites the file whole: creates its folder when that is not there ("Failed
// to create storage directory: {}", the same text for every store),
// serialises, and writes (StoreFile::write). Failures are logged and
// reported (StoreFile::report); the caller goes on.
void save_store_file(spdlog::logger& log, StoreFile& store_file, const StoreFileTexts& texts,
                     const std::function<std::string()>& serialise);

}  // namespace orvane::core::fs
