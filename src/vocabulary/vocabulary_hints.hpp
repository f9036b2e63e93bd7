#pragma once

// The recognition hints sent with every recording: the most used enabled
// entries of the vocabulary as lists of names and terms and maps of
// corrections and abbreviations.

#include <cstddef>

#include "network/recording_context_records.hpp"

namespace orvane::vocabulary {

class VocabularyStorage;

inline constexpr std::size_t MAX_HINT_ENTRIES = 50;

// Under the store's read lock: the enabled entries, stably sorted by
// usage_count (highest first; ties keep list order), the first 50 of them.
// Both maps are always objects (possibly empty), keyed by term; a later
// entry of the sorted order replaces an earlier one with the same term.
network::VocabularyContext build_vocabulary_context(const VocabularyStorage& store);

}  // namespace orvane::vocabulary
