#include "vocabulary/vocabulary_records.hpp"

#include "core/clock.hpp"
#include "core/json/record.hpp"
#include "core/uuid.hpp"

namespace orvane::vocabulary {

std::string_view category_name(VocabularyCategory category) {
    switch (category) {
        case VocabularyCategory::Name: return "name";
        case VocabularyCategory::Term: return "term";
        case VocabularyCategory::Abbreviation: return "abbreviation";
        case VocabularyCategory::Correction: return "correction";
        case VocabularyCategory::Phrase: return "phrase";
    }
    return "term";
}

VocabularyEntry new_vocabulary_entry(std::string term, VocabularyCategory category) {
    VocabularyEntry e;
    e.id = core::uuid_v4();
    e.term = std::move(term);
    e.category = category;
    e.created_at = core::unix_now_secs();
    e.updated_at = e.created_at;
    return e;
}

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

std::vector<VocabularyEntryApi> vocabulary_entry_to_api(const std::vector<VocabularyEntry>& entries) {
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

template <class T>
void put_if(nlohmann::ordered_json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

}  // namespace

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
    e.updated_at = e.created_at;
    read_struct(v, "VocabularyEntry",
                {optional("id", e.id), required("term", e.term), optional("display_as", e.display_as),
                 required("category", e.category), defaulted("usage_count", e.usage_count),
                 optional("last_used_at", e.last_used_at), optional("note", e.note),
                 defaulted("enabled", e.enabled), defaulted("created_at", e.created_at),
                 defaulted("updated_at", e.updated_at)});
    return e;
}

nlohmann::ordered_json Codec<VocabularyEntry>::write(const VocabularyEntry& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = e.id ? nlohmann::ordered_json(*e.id) : nlohmann::ordered_json(nullptr);
    j["term"] = e.term;
    put_if(j, "display_as", e.display_as);
    j["category"] = Codec<VocabularyCategory>::write(e.category);
    j["usage_count"] = e.usage_count;
    put_if(j, "last_used_at", e.last_used_at);
    put_if(j, "note", e.note);
    j["enabled"] = e.enabled;
    j["created_at"] = e.created_at;
    j["updated_at"] = e.updated_at;
    return j;
}

VocabularyEntryApi Codec<VocabularyEntryApi>::read(const Value& v) {
    VocabularyEntryApi e;
    read_struct(v, "VocabularyEntryApi",
                {optional("id", e.id), required("term", e.term), optional("display_as", e.display_as),
                 required("category", e.category), optional("note", e.note),
                 required("enabled", e.enabled), optional("created_at", e.created_at),
                 optional("updated_at", e.updated_at)});
    return e;
}

nlohmann::ordered_json Codec<VocabularyEntryApi>::write(const VocabularyEntryApi& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    put_if(j, "id", e.id);
    j["term"] = e.term;
    put_if(j, "display_as", e.display_as);
    j["category"] = e.category;
    put_if(j, "note", e.note);
    j["enabled"] = e.enabled;
    put_if(j, "created_at", e.created_at);
    put_if(j, "updated_at", e.updated_at);
    return j;
}

VocabularySyncRequest Codec<VocabularySyncRequest>::read(const Value& v) {
    VocabularySyncRequest r;
    read_struct(v, "VocabularySyncRequest",
                {required("local_changes", r.local_changes), optional("last_sync_time", r.last_sync_time)});
    return r;
}

nlohmann::ordered_json Codec<VocabularySyncRequest>::write(const VocabularySyncRequest& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["local_changes"] = Codec<std::vector<VocabularyEntryApi>>::write(r.local_changes);
    j["last_sync_time"] = Codec<std::optional<std::string>>::write(r.last_sync_time);
    return j;
}

VocabularySyncResponse Codec<VocabularySyncResponse>::read(const Value& v) {
    VocabularySyncResponse r;
    read_struct(v, "VocabularySyncResponse",
                {required("server_changes", r.server_changes), required("deleted_ids", r.deleted_ids),
                 required("sync_time", r.sync_time)});
    return r;
}

nlohmann::ordered_json Codec<VocabularySyncResponse>::write(const VocabularySyncResponse& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["server_changes"] = Codec<std::vector<VocabularyEntryApi>>::write(r.server_changes);
    j["deleted_ids"] = Codec<std::vector<std::string>>::write(r.deleted_ids);
    j["sync_time"] = r.sync_time;
    return j;
}

VocabularyBatchItem Codec<VocabularyBatchItem>::read(const Value& v) {
    constexpr std::string_view expected = "a tuple of size 4";
    if (!v.is_array()) fail_invalid_type(v, expected);
    const auto& items = v.items();
    if (items.size() < 4) fail_invalid_length(items.size(), expected, v.end());
    if (items.size() > 4) {
        if (v.has_position()) throw Error("trailing characters", position_before(items[4]));
        fail_invalid_length(items.size(), "fewer elements in array", v.end());
    }
    VocabularyBatchItem item;
    item.term = Codec<std::string>::read(items[0]);
    item.category = Codec<std::string>::read(items[1]);
    item.display_as = Codec<std::optional<std::string>>::read(items[2]);
    item.note = Codec<std::optional<std::string>>::read(items[3]);
    return item;
}

nlohmann::ordered_json Codec<VocabularyBatchItem>::write(const VocabularyBatchItem& item) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    j.push_back(item.term);
    j.push_back(item.category);
    j.push_back(Codec<std::optional<std::string>>::write(item.display_as));
    j.push_back(Codec<std::optional<std::string>>::write(item.note));
    return j;
}

SyncTime Codec<SyncTime>::read(const Value& v) {
    SyncTime s;
    read_struct(v, "SyncTime", {optional("last_sync_at", s.last_sync_at)});
    return s;
}

nlohmann::ordered_json Codec<SyncTime>::write(const SyncTime& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["last_sync_at"] = Codec<std::optional<std::string>>::write(s.last_sync_at);
    return j;
}

}  // namespace orvane::core::json
