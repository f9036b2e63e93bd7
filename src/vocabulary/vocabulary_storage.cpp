/*
 * Keeps the vocabulary list in memory and mirrors it whole into a JSON file. `load` clears
 * leftovers, reads the file once and hands the entries to the constructor; from then on calls are
 * answered from `entries_`, and a change goes to memory first and then through `save`. Readers
 * share `mutex_`, while changes hold it exclusively from their first look at the list until the
 * file has been written. The synchronisation mark lives in a second file with its own load and
 * save, outside that lock.
 */
#include "vocabulary/vocabulary_storage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/clock.hpp"
#include "core/fs/fs.hpp"
#include "core/fs/store_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/unicode.hpp"
#include "vocabulary/vocabulary_rules.hpp"

namespace orvane::vocabulary {
namespace {

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// the logger does not depend on the order in which globals are constructed.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::vocabulary");
    return logger;
}

constexpr core::fs::StoreFileTexts kFileTexts{
    .read_failed = "Failed to read vocabulary file: {}",
    .parse_failed = "Failed to parse vocabulary file: {}",
    .loaded = "Loaded {} vocabulary entries",
    .serialize_failed = "Failed to serialize vocabulary: {}",
    .write_failed = "Failed to write vocabulary file: {}",
};

// This pair is what counts as a duplicate in `add` and `add_batch`. Terms compare byte for byte,
// so "API" and "api" in one category are two entries; id, note and display_as play no part.
bool same_term_and_category(const VocabularyEntry& a, const VocabularyEntry& b) {
    return a.category == b.category && a.term == b.term;
}

bool contains(const std::vector<VocabularyEntry>& entries, const VocabularyEntry& e) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const VocabularyEntry& x) { return same_term_and_category(x, e); });
}

// Only `text` is lowered here, so the caller must pass a query already lowered: "api" finds "API",
// but "API" finds nothing. An empty query matches every text, because find returns 0 for it.
bool lower_contains(std::string_view text, std::string_view lowered_query) {
    return core::unicode::to_lower(text).find(lowered_query) != std::string::npos;
}

}  // namespace

// The same StoreFile that was read is then moved into the store, so later saves go through that
// object and not a fresh one for the path. The move has to come after the read, which still uses
// `file`.
std::shared_ptr<VocabularyStorage> VocabularyStorage::load(const std::filesystem::path& data_dir,
                                                           core::fs::DataFolderGuard guard) {
    core::fs::StoreFile file(data_dir / "vocabulary.json");
    auto sync_file_path = data_dir / "vocabulary_sync.json";
    core::fs::remove_leftovers(*log(), sync_file_path, guard, std::chrono::system_clock::now());
    auto entries =
        core::fs::load_store_file<std::vector<VocabularyEntry>>(*log(), file, guard, kFileTexts);
    return std::make_shared<VocabularyStorage>(std::move(file), std::move(sync_file_path),
                                               std::move(entries));
}

// Wraps the plain path in a StoreFile and delegates; the entries are taken as given, without
// reading the file.
VocabularyStorage::VocabularyStorage(std::filesystem::path file_path,
                                     std::filesystem::path sync_file_path,
                                     std::vector<VocabularyEntry> entries)
    : VocabularyStorage(core::fs::StoreFile(std::move(file_path)), std::move(sync_file_path),
                        std::move(entries)) {}

VocabularyStorage::VocabularyStorage(core::fs::StoreFile file, std::filesystem::path sync_file_path,
                                     std::vector<VocabularyEntry> entries)
    : file_(std::move(file)),
      sync_file_path_(std::move(sync_file_path)),
      entries_(std::move(entries)) {}

// Returns nothing, so a caller cannot see a failed write: `add` and `update` still answer with the
// entry. The method can be const because `file_` is mutable, which is also why the exclusive lock
// is needed here and a shared one would not do.
void VocabularyStorage::save(const std::vector<VocabularyEntry>& entries) const {
    core::fs::save_store_file(*log(), file_, kFileTexts,
                              [&entries] { return core::json::write_pretty(entries); });
}

// Saves use `file_` under the same lock, so the reporter cannot be swapped in the middle of a
// write.
void VocabularyStorage::report_saves(core::fs::StoreFile::Reporter reporter) {
    std::unique_lock lock(mutex_);
    file_.report_to(std::move(reporter));
}

// Takes the exclusive lock although the entries stay the same, because writing changes `file_`.
void VocabularyStorage::save_again() {
    std::unique_lock lock(mutex_);
    save(entries_);
}

std::vector<VocabularyEntry> VocabularyStorage::get_all() const {
    std::shared_lock lock(mutex_);
    return entries_;
}

std::size_t VocabularyStorage::count() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

// Disabled entries count too, unlike in `enabled_in_category`.
std::size_t VocabularyStorage::count_category(VocabularyCategory category) const {
    std::shared_lock lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [&](const auto& e) { return e.category == category; }));
}

std::vector<VocabularyEntry> VocabularyStorage::search(std::string_view lowered_query) const {
    std::vector<VocabularyEntry> out;
    std::shared_lock lock(mutex_);
    for (const auto& e : entries_) {
        // One condition covers both fields, so an entry matching in term and display_as is
        // returned once.
        if (lower_contains(e.term, lowered_query) ||
            (e.display_as && lower_contains(*e.display_as, lowered_query))) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<VocabularyEntry> VocabularyStorage::enabled_in_category(
    VocabularyCategory category) const {
    std::vector<VocabularyEntry> out;
    std::shared_lock lock(mutex_);
    for (const auto& e : entries_) {
        if (e.enabled && e.category == category) out.push_back(e);
    }
    return out;
}

core::Result<VocabularyEntry> VocabularyStorage::add(VocabularyEntry entry) {
    const std::string_view category = category_name(entry.category);
    std::unique_lock lock(mutex_);
    // The check and the append share one lock; if it were released in between, two threads adding
    // the same term could both pass.
    if (contains(entries_, entry)) {
        log()->warn("Duplicate vocabulary entry rejected: {} ({})", entry.term, category);
        return core::fail(fmt::format("词条已存在: {} ({})", entry.term, category));
    }
    // Copied, not moved, since `entry` is still needed for the log line and the return value.
    entries_.push_back(entry);
    save(entries_);
    log()->info("Added vocabulary entry: {} ({})", entry.term, category);
    return entry;
}

core::Result<VocabularyEntry> VocabularyStorage::update(const std::string& id,
                                                        VocabularyUpdate change) {
    std::unique_lock lock(mutex_);
    // Entries without an id are skipped, so they cannot be reached through this method.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const VocabularyEntry& e) { return e.id && *e.id == id; });
    if (it == entries_.end()) return core::fail(fmt::format("未找到词条: {}", id));
    it->term = std::move(change.term);
    it->display_as = std::move(change.display_as);
    it->note = std::move(change.note);
    it->category = change.category;
    it->enabled = change.enabled;
    it->updated_at = core::unix_now_secs();
    // Copied while the lock is held, so the caller gets the entry exactly as this call left it.
    VocabularyEntry updated = *it;
    save(entries_);
    log()->info("Updated vocabulary entry: {}", updated.term);
    return updated;
}

bool VocabularyStorage::remove(const std::string& id) {
    std::unique_lock lock(mutex_);
    const auto removed =
        std::erase_if(entries_, [&](const VocabularyEntry& e) { return e.id && *e.id == id; });
    if (removed > 0) {
        save(entries_);
        log()->info("Deleted vocabulary entry: {}", id);
    }
    return removed > 0;
}

void VocabularyStorage::clear() {
    std::unique_lock lock(mutex_);
    entries_.clear();
    save(entries_);
    // Without the mark the next synchronisation asks for everything again.
    std::error_code ignored;
    // The error_code overload reports failure without throwing, and a file that is already absent
    // is not an error.
    std::filesystem::remove(sync_file_path_, ignored);
    log()->info("Cleared all vocabulary entries");
}

std::size_t VocabularyStorage::add_batch(std::vector<VocabularyEntry> entries) {
    std::size_t added = 0;
    std::unique_lock lock(mutex_);
    for (auto& e : entries) {
        // The check runs against the growing list, so a batch holding the same term and category
        // twice adds it once: with an empty store, two equal entries give a result of 1.
        if (contains(entries_, e)) continue;
        entries_.push_back(std::move(e));
        ++added;
    }
    save(entries_);
    log()->info("Batch added {} vocabulary entries", added);
    return added;
}

void VocabularyStorage::apply_sync_result(const std::vector<VocabularyEntryApi>& server_changes,
                                          const std::vector<std::string>& deleted_ids) {
    std::unique_lock lock(mutex_);
    // Deletions run before the changes, so an id present in both lists ends up present: the old
    // entry is erased and the change is appended as a new one at the end.
    if (!deleted_ids.empty()) {
        std::erase_if(entries_, [&](const VocabularyEntry& e) {
            return e.id &&
                   std::find(deleted_ids.begin(), deleted_ids.end(), *e.id) != deleted_ids.end();
        });
    }
    for (const auto& change : server_changes) {
        auto parsed = parse_vocabulary_category(change.category);
        // An unknown category does not drop the change; it is stored as Term and a warning is
        // logged.
        VocabularyCategory category = VocabularyCategory::Term;
        if (parsed) {
            category = parsed.value();
        } else {
            log()->warn("Failed to parse category '{}': {}", change.category, parsed.error());
        }
        // Searched afresh for each change, so a second change with the same id updates the entry
        // the first one appended.
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const VocabularyEntry& e) { return e.id == change.id; });
        if (it != entries_.end()) {
            it->term = change.term;
            it->display_as = change.display_as;
            it->category = category;
            it->note = change.note;
            it->enabled = change.enabled;
        } else {
            VocabularyEntry e;
            e.id = change.id;
            e.term = change.term;
            e.display_as = change.display_as;
            e.category = category;
            e.note = change.note;
            e.enabled = change.enabled;
            entries_.push_back(std::move(e));
        }
    }
    save(entries_);
    log()->info("Applied sync result: {} entries", entries_.size());
}

// A missing, unreadable or unparsable file all give nullopt, so the caller cannot tell them apart.
std::optional<std::string> VocabularyStorage::load_sync_time() const {
    auto file = core::fs::read_text_file(sync_file_path_);
    if (file.status != core::fs::ReadStatus::Ok) return std::nullopt;
    auto parsed = core::json::read_text<SyncTime>(file.text);
    if (!parsed) return std::nullopt;
    return parsed.value().last_sync_at;
}

// The StoreFile is local to the call and has no reporter attached, so the outcome does not reach
// the one set by `report_saves`.
void VocabularyStorage::save_sync_time(const std::string& sync_time) const {
    try {
        // Through a link only as every store file goes (StoreFile).
        core::fs::StoreFile sync_file(sync_file_path_);
        (void)sync_file.write(*log(), core::json::write_compact(SyncTime{sync_time}));
    } catch (const std::exception&) {
        // Losing the mark only makes the next synchronisation ask for more.
    }
}

}  // namespace orvane::vocabulary
