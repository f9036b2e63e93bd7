#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/vocabulary_records.hpp"
#include "vocabulary/vocabulary_storage.hpp"

// Bodies of the vocabulary commands. The dispatcher decodes the arguments
// (by their camelCase keys; a missing or null optional arrives absent) and
// writes the answer as compact JSON; a failure's message is the rejection
// text, unchanged. Every check runs before the store's lock is taken, so a
// refused call changes nothing.
namespace orvane::commands::vocabulary {

using Storage = std::shared_ptr<::orvane::vocabulary::VocabularyStorage>;
using ::orvane::vocabulary::VocabularyBatchItem;
using ::orvane::vocabulary::VocabularyEntry;

// `get_vocabulary`: every entry in list order, disabled ones included.
std::vector<VocabularyEntry> get_vocabulary(const Storage& storage);

// `add_vocabulary` (term, category, displayAs?, note?): term, note, then
// category; then the duplicate check under the lock.
core::Result<VocabularyEntry> add_vocabulary(const Storage& storage, const std::string& term,
                                             const std::string& category,
                                             std::optional<std::string> display_as,
                                             std::optional<std::string> note);

// `update_vocabulary` (id, term, category, displayAs?, note?, enabled): id,
// term, note, category; an absent displayAs or note clears the stored one.
core::Result<VocabularyEntry> update_vocabulary(const Storage& storage, const std::string& id,
                                                const std::string& term,
                                                const std::string& category,
                                                std::optional<std::string> display_as,
                                                std::optional<std::string> note, bool enabled);

// `delete_vocabulary` (id): true when at least one entry was removed.
core::Result<bool> delete_vocabulary(const Storage& storage, const std::string& id);

// `clear_vocabulary`: answers null.
core::Result<void> clear_vocabulary(const Storage& storage);

// `batch_add_vocabulary` (entries): invalid and duplicate items are dropped;
// answers the number added. Never fails once the arguments are decoded.
std::uint64_t batch_add_vocabulary(const Storage& storage,
                                   const std::vector<VocabularyBatchItem>& entries);

// `search_vocabulary` (query): case-insensitive substring of term or display_as.
std::vector<VocabularyEntry> search_vocabulary(const Storage& storage, const std::string& query);

// `get_vocabulary_by_category` (category): the enabled entries of it.
core::Result<std::vector<VocabularyEntry>> get_vocabulary_by_category(const Storage& storage,
                                                                      const std::string& category);

// `get_vocabulary_count`: {"abbreviations","corrections","names","phrases",
// "terms","total"}, keys in ascending order, disabled entries counted.
nlohmann::json get_vocabulary_count(const Storage& storage);

}  // namespace orvane::commands::vocabulary
