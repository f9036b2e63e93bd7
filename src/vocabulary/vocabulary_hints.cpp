/*
 * Picks the most used enabled vocabulary entries and sorts them by category into the lists and
 * maps of a recording's context. Filtering, ranking, cutting and copying all happen inside one
 * read of the store, because the ranking works on pointers into the store's own entries.
 */
#include "vocabulary/vocabulary_hints.hpp"

#include <algorithm>
#include <vector>

#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::vocabulary {

network::VocabularyContext build_vocabulary_context(const VocabularyStorage& store) {
    network::VocabularyContext context;
    // A default nlohmann value is null; setting objects first keeps an empty map {} instead of
    // null.
    context.corrections = nlohmann::json::object();
    context.abbreviations = nlohmann::json::object();

    store.read([&](const std::vector<VocabularyEntry>& entries) {
        // Work on pointers; only the texts of the kept entries are copied.
        std::vector<const VocabularyEntry*> chosen;
        chosen.reserve(entries.size());
        for (const auto& e : entries) {
            if (e.enabled) chosen.push_back(&e);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const VocabularyEntry* a, const VocabularyEntry* b) {
                             return a->usage_count > b->usage_count;
                         });
        // The cut comes before the categories are looked at, so the limit is shared by all of
        // them.
        if (chosen.size() > MAX_HINT_ENTRIES) chosen.resize(MAX_HINT_ENTRIES);

        for (const VocabularyEntry* e : chosen) {
            switch (e->category) {
                case VocabularyCategory::Name:
                    context.names.push_back(e->term);
                    break;
                case VocabularyCategory::Term:
                case VocabularyCategory::Phrase:
                    context.terms.push_back(e->term);
                    break;
                case VocabularyCategory::Abbreviation:
                    // An abbreviation without a display form has nothing to map to and is skipped,
                    // yet it has already used one of the 50 places.
                    if (e->display_as) context.abbreviations[e->term] = *e->display_as;
                    break;
                case VocabularyCategory::Correction:
                    if (e->display_as) context.corrections[e->term] = *e->display_as;
                    break;
            }
        }
    });
    return context;
}

}  // namespace orvane::vocabulary
