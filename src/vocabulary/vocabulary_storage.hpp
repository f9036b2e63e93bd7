#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/leftovers.hpp"
#include "core/fs/store_file.hpp"
#include "core/result.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace orvane::vocabulary {

// The changed fields of `update_vocabulary` (term already trimmed).
struct VocabularyUpdate {
    std::string term;
    std::optional<std::string> display_as;
    VocabularyCategory category = VocabularyCategory::Term;
    std::optional<std::string> note;
    bool enabled = true;
};

// The vocabulary store: the entries in insertion order behind one blocking
// readers-writer lock, mirrored whole into vocabulary.json. The file is read
// once by `load`; every change rewrites it while the write lock is held, so
// writes never overlap. A failed write is logged and reported (report_saves):
// the change stays in memory and is written again later. Readers get copies,
// so no lock outlives a call.
class VocabularyStorage {
  public:
    // Reads `data_dir`/vocabulary.json, after removing what crashed saves
    // left beside it and beside vocabulary_sync.json (core::fs::StoreFile;
    // `guard` says whether start-up holds the data folder's guard); a missing
    // file gives an empty store silently, an unreadable or unparsable one an
    // empty store and one ERROR line (the first change keeps it aside).
    // Writes nothing.
    static std::shared_ptr<VocabularyStorage> load(
        const std::filesystem::path& data_dir,
        core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

    VocabularyStorage(std::filesystem::path file_path, std::filesystem::path sync_file_path,
                      std::vector<VocabularyEntry> entries);
    VocabularyStorage(core::fs::StoreFile file, std::filesystem::path sync_file_path,
                      std::vector<VocabularyEntry> entries);
    VocabularyStorage(const VocabularyStorage&) = delete;
    VocabularyStorage& operator=(const VocabularyStorage&) = delete;

    const std::filesystem::path& file_path() const { return file_.path(); }
    const std::filesystem::path& sync_file_path() const { return sync_file_path_; }

    // Where each save's outcome goes (core::fs::StoreSaves).
    void report_saves(core::fs::StoreFile::Reporter reporter);
    // Writes the entries in memory again.
    void save_again();

    // Readers (shared lock).
    std::vector<VocabularyEntry> get_all() const;
    std::size_t count() const;
    std::size_t count_category(VocabularyCategory category) const;
    // Entries whose lower-cased term or display_as contains `lowered_query`.
    std::vector<VocabularyEntry> search(std::string_view lowered_query) const;
    std::vector<VocabularyEntry> enabled_in_category(VocabularyCategory category) const;
    // Runs `f(const std::vector<VocabularyEntry>&)` under the read lock.
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return f(static_cast<const std::vector<VocabularyEntry>&>(entries_));
    }

    // Writers (exclusive lock, file rewritten before the lock is released).
    // Refuses a second entry with the same term and category:
    // "词条已存在: {term} ({category})".
    core::Result<VocabularyEntry> add(VocabularyEntry entry);
    // The first entry carrying `id` exactly as given; "未找到词条: {id}".
    core::Result<VocabularyEntry> update(const std::string& id, VocabularyUpdate change);
    // Removes every entry carrying `id`; true when one was removed (only then
    // is the file written).
    bool remove(const std::string& id);
    // Empties the list, writes "[]" and deletes vocabulary_sync.json.
    void clear();
    // Appends the entries whose term and category are not in the list yet
    // (earlier ones of the same batch included); always writes. Answers the
    // number appended.
    std::size_t add_batch(std::vector<VocabularyEntry> entries);
    // The merge of a synchronisation: deletions first, then the changes in
    // order (matched by id, absent matching absent), then one write.
    void apply_sync_result(const std::vector<VocabularyEntryApi>& server_changes,
                           const std::vector<std::string>& deleted_ids);

    // vocabulary_sync.json: absent on any failure, silently.
    std::optional<std::string> load_sync_time() const;
    // Writes {"last_sync_at":...}; creates no folder; failures are ignored.
    void save_sync_time(const std::string& sync_time) const;

  private:
    // Called with the write lock held.
    void save(const std::vector<VocabularyEntry>& entries) const;

    // Changed by saves only, which run under the write lock.
    mutable core::fs::StoreFile file_;
    std::filesystem::path sync_file_path_;
    mutable std::shared_mutex mutex_;
    std::vector<VocabularyEntry> entries_;
};

}  // namespace orvane::vocabulary
