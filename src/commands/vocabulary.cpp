/*
 * Stands between the user interface and the vocabulary store: arguments are checked and turned
 * into entries or updates here, then handed to the store in one call. The single-entry functions
 * stop at the first bad argument and return its message, whereas the batch skips bad items and
 * carries on. Reads go straight to the store, apart from lowering the query or parsing the
 * category.
 */
#include "commands/vocabulary.hpp"

#include "core/logging/logging.hpp"
#include "core/unicode.hpp"
#include "vocabulary/vocabulary_rules.hpp"

namespace orvane::commands::vocabulary {

namespace voc = ::orvane::vocabulary;
using voc::VocabularyCategory;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::commands::vocabulary");
    return logger;
}

}  // namespace

std::vector<VocabularyEntry> get_vocabulary(const Storage& storage) { return storage->get_all(); }

core::Result<VocabularyEntry> add_vocabulary(const Storage& storage, const std::string& term,
                                             const std::string& category,
                                             std::optional<std::string> display_as,
                                             std::optional<std::string> note) {
    // The order of the checks decides which message the user sees: with both a refused term and an
    // unknown category, the term is reported.
    auto trimmed = voc::check_term(term);
    if (!trimmed) return core::fail(trimmed.error());
    if (auto checked = voc::check_note(note); !checked) return core::fail(checked.error());
    auto parsed = voc::parse_vocabulary_category(category);
    if (!parsed) return core::fail(parsed.error());

    // The entry is built from the text check_term returned, not from the raw argument.
    VocabularyEntry entry = voc::new_vocabulary_entry(std::move(trimmed).value(), parsed.value());
    entry.display_as = std::move(display_as);
    entry.note = std::move(note);
    // The store can still refuse the entry, and its result is passed on as it is.
    return storage->add(std::move(entry));
}

core::Result<VocabularyEntry> update_vocabulary(const Storage& storage, const std::string& id,
                                                const std::string& term,
                                                const std::string& category,
                                                std::optional<std::string> display_as,
                                                std::optional<std::string> note, bool enabled) {
    if (auto checked = voc::validate_entry_id(id); !checked) return core::fail(checked.error());
    auto trimmed = voc::check_term(term);
    if (!trimmed) return core::fail(trimmed.error());
    if (auto checked = voc::check_note(note); !checked) return core::fail(checked.error());
    auto parsed = voc::parse_vocabulary_category(category);
    if (!parsed) return core::fail(parsed.error());

    voc::VocabularyUpdate change;
    // All five editable fields are set, so this replaces rather than patches: a caller that wants
    // to keep the stored note has to send it again.
    change.term = std::move(trimmed).value();
    change.display_as = std::move(display_as);
    change.category = parsed.value();
    change.note = std::move(note);
    change.enabled = enabled;
    // The id is matched exactly as received, surrounding blanks included.
    return storage->update(id, std::move(change));
}

core::Result<bool> delete_vocabulary(const Storage& storage, const std::string& id) {
    if (auto checked = voc::validate_entry_id(id); !checked) return core::fail(checked.error());
    log()->info("delete_vocabulary called with id: {}", id);
    // A well-formed id that matches nothing is no error; it answers false.
    const bool removed = storage->remove(id);
    log()->info("delete_vocabulary result: {}", removed);
    return removed;
}

core::Result<void> clear_vocabulary(const Storage& storage) {
    storage->clear();
    return {};
}

std::uint64_t batch_add_vocabulary(const Storage& storage,
                                   const std::vector<VocabularyBatchItem>& entries) {
    std::vector<VocabularyEntry> converted;
    // Room for the case that no item is dropped.
    converted.reserve(entries.size());
    for (const auto& item : entries) {
        auto trimmed = voc::check_term(item.term);
        // One bad item must not cost the user the rest of the batch. Of five items, one with a
        // refused term and one with an unknown category, three go on to the store.
        if (!trimmed) continue;
        if (!voc::check_note(item.note)) continue;
        auto parsed = voc::parse_vocabulary_category(item.category);
        if (!parsed) {
            // Only an unknown category leaves a trace in the log; a refused term or note is
            // skipped silently.
            log()->warn("批量添加: {}", parsed.error());
            continue;
        }
        VocabularyEntry entry =
            voc::new_vocabulary_entry(std::move(trimmed).value(), parsed.value());
        // Copied, since the items are only lent to this function as const.
        entry.display_as = item.display_as;
        entry.note = item.note;
        converted.push_back(std::move(entry));
    }
    // Duplicates are not looked for in the loop above, so the number answered can be lower than
    // the size of the converted list.
    return storage->add_batch(std::move(converted));
}

std::vector<VocabularyEntry> search_vocabulary(const Storage& storage, const std::string& query) {
    // Only the query is lowered here: "API" reaches the store as "api", and the match ignores case
    // only if the store lowers its own side as well.
    return storage->search(core::unicode::to_lower(query));
}

core::Result<std::vector<VocabularyEntry>> get_vocabulary_by_category(const Storage& storage,
                                                                      const std::string& category) {
    auto parsed = voc::parse_vocabulary_category(category);
    // An unknown category is a failure, so it can't be mistaken for a category without entries.
    if (!parsed) return core::fail(parsed.error());
    return storage->enabled_in_category(parsed.value());
}

nlohmann::json get_vocabulary_count(const Storage& storage) {
    // Each figure under its own short read lock, the total first.
    nlohmann::json counts = nlohmann::json::object();
    // The figures are no common snapshot: if an entry is added after a total of 10 was read, the
    // categories can add up to 11. The order of these lines doesn't show in the output, because
    // nlohmann::json sorts its keys.
    counts["total"] = storage->count();
    counts["names"] = storage->count_category(VocabularyCategory::Name);
    counts["terms"] = storage->count_category(VocabularyCategory::Term);
    counts["abbreviations"] = storage->count_category(VocabularyCategory::Abbreviation);
    counts["corrections"] = storage->count_category(VocabularyCategory::Correction);
    counts["phrases"] = storage->count_category(VocabularyCategory::Phrase);
    return counts;
}

}  // namespace orvane::commands::vocabulary
