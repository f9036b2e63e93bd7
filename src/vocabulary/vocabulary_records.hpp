#pragma once

// The records of the personal vocabulary: the local entry as kept in
// vocabulary.json, its wire form for the service's synchronisation, the
// request and answer of that exchange, and the last-sync mark kept in
// vocabulary_sync.json.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/value.hpp"

namespace orvane::vocabulary {

enum class VocabularyCategory : std::uint8_t { Name, Term, Abbreviation, Correction, Phrase };

// The lower-case text form ("name", "term", ...), used in files, on the wire,
// in arguments and in messages.
std::string_view category_name(VocabularyCategory category);

struct VocabularyEntry {
    std::optional<std::string> id;
    std::string term;
    std::optional<std::string> display_as;
    VocabularyCategory category = VocabularyCategory::Term;
    std::uint32_t usage_count = 0;
    std::optional<std::uint64_t> last_used_at;
    std::optional<std::string> note;
    bool enabled = true;
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;

    friend bool operator==(const VocabularyEntry&, const VocabularyEntry&) = default;
};

// A new local entry: a fresh random id, usage 0, enabled, both times now.
VocabularyEntry new_vocabulary_entry(std::string term, VocabularyCategory category);

// One entry on the wire. `category` is any text; the merge validates it.
struct VocabularyEntryApi {
    std::optional<std::string> id;
    std::string term;
    std::optional<std::string> display_as;
    std::string category;
    std::optional<std::string> note;
    bool enabled = true;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;

    friend bool operator==(const VocabularyEntryApi&, const VocabularyEntryApi&) = default;
};

// id, term, display_as, note and enabled copied; the category as its text
// form; no timestamps and no usage figures.
VocabularyEntryApi vocabulary_entry_to_api(const VocabularyEntry& entry);
std::vector<VocabularyEntryApi> vocabulary_entry_to_api(
    const std::vector<VocabularyEntry>& entries);

struct VocabularySyncRequest {
    std::vector<VocabularyEntryApi> local_changes;
    std::optional<std::string> last_sync_time;  // written as null when absent
};

struct VocabularySyncResponse {
    std::vector<VocabularyEntryApi> server_changes;
    std::vector<std::string> deleted_ids;
    std::string sync_time;
};

// One item of `batch_add_vocabulary`: a JSON array of exactly four values,
// term, category, display_as (text or null) and note (text or null).
struct VocabularyBatchItem {
    std::string term;
    std::string category;
    std::optional<std::string> display_as;
    std::optional<std::string> note;

    friend bool operator==(const VocabularyBatchItem&, const VocabularyBatchItem&) = default;
};

// The content of vocabulary_sync.json.
struct SyncTime {
    std::optional<std::string> last_sync_at;  // written as null when absent
};

}  // namespace orvane::vocabulary

namespace orvane::core::json {

// Exactly one of the five lower-case forms, or the tagged form {"term": null}.
template <>
struct Codec<vocabulary::VocabularyCategory> {
    static vocabulary::VocabularyCategory read(const Value& v);
    static nlohmann::ordered_json write(vocabulary::VocabularyCategory c);
};

// Missing usage_count reads 0, missing enabled true, a missing created_at or
// updated_at the time of reading; "id" is always written (null when absent),
// display_as, last_used_at and note only when present.
template <>
struct Codec<vocabulary::VocabularyEntry> {
    static vocabulary::VocabularyEntry read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::VocabularyEntry& e);
};

// Optional members are left out when absent.
template <>
struct Codec<vocabulary::VocabularyEntryApi> {
    static vocabulary::VocabularyEntryApi read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::VocabularyEntryApi& e);
};

template <>
struct Codec<vocabulary::VocabularySyncRequest> {
    static vocabulary::VocabularySyncRequest read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::VocabularySyncRequest& r);
};

template <>
struct Codec<vocabulary::VocabularySyncResponse> {
    static vocabulary::VocabularySyncResponse read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::VocabularySyncResponse& r);
};

// Only the four-element array form.
template <>
struct Codec<vocabulary::VocabularyBatchItem> {
    static vocabulary::VocabularyBatchItem read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::VocabularyBatchItem& item);
};

template <>
struct Codec<vocabulary::SyncTime> {
    static vocabulary::SyncTime read(const Value& v);
    static nlohmann::ordered_json write(const vocabulary::SyncTime& s);
};

}  // namespace orvane::core::json
