/*
 * Creates vocabulary entries, turns them into their wire form and defines the JSON shape of each
 * vocabulary record. Each record has one constant field table that serves both reading and
 * writing, so the two directions cannot drift apart; the Codec functions mostly just hand over to
 * it. Categories are the exception: they are written through category_name and read through a
 * separate list of the same words.
 */
#include "vocabulary/vocabulary_records.hpp"

#include "core/clock.hpp"
#include "core/json/record_table.hpp"
#include "core/uuid.hpp"

namespace orvane::vocabulary {

// These words are also what Codec<VocabularyCategory>::read accepts and what
// parse_vocabulary_category compares with. Changing one here without the list in read would make
// written files unreadable.
std::string_view category_name(VocabularyCategory category) {
    switch (category) {
        case VocabularyCategory::Name:
            return "name";
        case VocabularyCategory::Term:
            return "term";
        case VocabularyCategory::Abbreviation:
            return "abbreviation";
        case VocabularyCategory::Correction:
            return "correction";
        case VocabularyCategory::Phrase:
            return "phrase";
    }
    // Reached only by a value outside the enum, such as one made by a cast. The switch has no
    // default, so compilers can warn when a new category lacks a case.
    return "term";
}

VocabularyEntry new_vocabulary_entry(std::string term, VocabularyCategory category) {
    VocabularyEntry e;
    e.id = core::uuid_v4();
    e.term = std::move(term);
    e.category = category;
    e.created_at = core::unix_now_secs();
    // Copied rather than read from the clock again, so a new entry's two times are equal even when
    // a second passes in between.
    e.updated_at = e.created_at;
    return e;
}

// created_at and updated_at stay unset in the result, and the wire table then leaves them out of
// the JSON.
VocabularyEntryApi vocabulary_entry_to_api(const VocabularyEntry& entry) {
    VocabularyEntryApi api;
    api.id = entry.id;
    api.term = entry.term;
    api.display_as = entry.display_as;
    api.category = std::string(category_name(entry.category));
    api.note = entry.note;
    api.enabled = entry.enabled;
    return api;
}

// One output per entry, in the same order; disabled entries are included and carry enabled =
// false.
std::vector<VocabularyEntryApi> vocabulary_entry_to_api(
    const std::vector<VocabularyEntry>& entries) {
    std::vector<VocabularyEntryApi> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(vocabulary_entry_to_api(e));
    return out;
}

}  // namespace orvane::vocabulary

namespace orvane::core::json {

using vocabulary::SyncTime;
using vocabulary::VocabularyBatchItem;
using vocabulary::VocabularyCategory;
using vocabulary::VocabularyEntry;
using vocabulary::VocabularyEntryApi;
using vocabulary::VocabularySyncRequest;
using vocabulary::VocabularySyncResponse;

namespace {

// "id" is always written (null when absent); display_as, last_used_at and note
// only when present.
constexpr auto vocabulary_entry = record<VocabularyEntry, "VocabularyEntry">({
    optional<&VocabularyEntry::id>("id"),
    required<&VocabularyEntry::term>("term"),
    optional<&VocabularyEntry::display_as>("display_as").omitted_when_absent(),
    required<&VocabularyEntry::category>("category"),
    defaulted<&VocabularyEntry::usage_count>("usage_count"),
    optional<&VocabularyEntry::last_used_at>("last_used_at").omitted_when_absent(),
    optional<&VocabularyEntry::note>("note").omitted_when_absent(),
    defaulted<&VocabularyEntry::enabled>("enabled"),
    defaulted<&VocabularyEntry::created_at>("created_at"),
    defaulted<&VocabularyEntry::updated_at>("updated_at"),
});

// Differs from the local table above: an absent id is left out instead of written as null, and
// enabled is required instead of defaulted. The category is plain text here, so a word outside the
// enum does not by itself make the record unreadable.
constexpr auto vocabulary_entry_api = record<VocabularyEntryApi, "VocabularyEntryApi">({
    optional<&VocabularyEntryApi::id>("id").omitted_when_absent(),
    required<&VocabularyEntryApi::term>("term"),
    optional<&VocabularyEntryApi::display_as>("display_as").omitted_when_absent(),
    required<&VocabularyEntryApi::category>("category"),
    optional<&VocabularyEntryApi::note>("note").omitted_when_absent(),
    required<&VocabularyEntryApi::enabled>("enabled"),
    optional<&VocabularyEntryApi::created_at>("created_at").omitted_when_absent(),
    optional<&VocabularyEntryApi::updated_at>("updated_at").omitted_when_absent(),
});

// last_sync_time lacks omitted_when_absent, so a first synchronisation sends it as null.
constexpr auto sync_request = record<VocabularySyncRequest, "VocabularySyncRequest">({
    required<&VocabularySyncRequest::local_changes>("local_changes"),
    optional<&VocabularySyncRequest::last_sync_time>("last_sync_time"),
});

// All three members are required, so an answer with nothing deleted still has to carry
// deleted_ids, as an empty list.
constexpr auto sync_response = record<VocabularySyncResponse, "VocabularySyncResponse">({
    required<&VocabularySyncResponse::server_changes>("server_changes"),
    required<&VocabularySyncResponse::deleted_ids>("deleted_ids"),
    required<&VocabularySyncResponse::sync_time>("sync_time"),
});

// Display form and note are read with null allowed, and written as null when
// absent.
constexpr auto batch_item = tuple_record<VocabularyBatchItem, "VocabularyBatchItem">({
    required<&VocabularyBatchItem::term>("term"),
    required<&VocabularyBatchItem::category>("category"),
    required<&VocabularyBatchItem::display_as>("display_as"),
    required<&VocabularyBatchItem::note>("note"),
});

// An absent time is written as null, so the file keeps its key even before a first
// synchronisation.
constexpr auto last_sync = record<SyncTime, "SyncTime">({
    optional<&SyncTime::last_sync_at>("last_sync_at"),
});

}  // namespace

// The cast ties the position in this list to the enum's value: "correction" stands at index 3, and
// Correction is 3. A new category must take the same place in both, and be added to category_name
// and parse_vocabulary_category as well.
VocabularyCategory Codec<VocabularyCategory>::read(const Value& v) {
    return static_cast<VocabularyCategory>(
        read_enum(v, {"name", "term", "abbreviation", "correction", "phrase"}));
}

nlohmann::ordered_json Codec<VocabularyCategory>::write(VocabularyCategory c) {
    return std::string(vocabulary::category_name(c));
}

VocabularyEntry Codec<VocabularyEntry>::read(const Value& v) {
    VocabularyEntry e;
    // A missing time stands for "now", the moment the file is read.
    e.created_at = core::unix_now_secs();
    // The defaults are set before the table runs because read_into fills an existing entry and
    // leaves defaulted members alone when their key is missing. Each time falls back by itself: a
    // file with only created_at 1600000000, read at 1700000000, keeps that created_at and gets
    // 1700000000 as updated_at.
    e.updated_at = e.created_at;
    vocabulary_entry.read_into(v, e);
    return e;
}

nlohmann::ordered_json Codec<VocabularyEntry>::write(const VocabularyEntry& e) {
    return vocabulary_entry.write(e);
}

VocabularyEntryApi Codec<VocabularyEntryApi>::read(const Value& v) {
    return vocabulary_entry_api.read(v);
}

nlohmann::ordered_json Codec<VocabularyEntryApi>::write(const VocabularyEntryApi& e) {
    return vocabulary_entry_api.write(e);
}

VocabularySyncRequest Codec<VocabularySyncRequest>::read(const Value& v) {
    return sync_request.read(v);
}

nlohmann::ordered_json Codec<VocabularySyncRequest>::write(const VocabularySyncRequest& r) {
    return sync_request.write(r);
}

VocabularySyncResponse Codec<VocabularySyncResponse>::read(const Value& v) {
    return sync_response.read(v);
}

nlohmann::ordered_json Codec<VocabularySyncResponse>::write(const VocabularySyncResponse& r) {
    return sync_response.write(r);
}

// Built on a tuple_record, so the values are matched by position and the order of the fields in
// batch_item is part of the format.
VocabularyBatchItem Codec<VocabularyBatchItem>::read(const Value& v) { return batch_item.read(v); }

nlohmann::ordered_json Codec<VocabularyBatchItem>::write(const VocabularyBatchItem& item) {
    return batch_item.write(item);
}

SyncTime Codec<SyncTime>::read(const Value& v) { return last_sync.read(v); }

nlohmann::ordered_json Codec<SyncTime>::write(const SyncTime& s) { return last_sync.write(s); }

}  // namespace orvane::core::json
