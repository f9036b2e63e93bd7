// Building the recognition hints from a large vocabulary: the work done on
// the path from the shortcut press to the first audio frame.

#include "vocabulary/vocabulary_hints.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using orvane::vocabulary::VocabularyCategory;
using orvane::vocabulary::VocabularyEntry;
using orvane::vocabulary::VocabularyStorage;

// Entries that depend only on i for their term, category, count and enabled flag, so runs with the
// same n build the same load.
std::vector<VocabularyEntry> make_entries(std::size_t n) {
    std::vector<VocabularyEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        VocabularyEntry e = orvane::vocabulary::new_vocabulary_entry(
            "词条-term-" + std::to_string(i), static_cast<VocabularyCategory>(i % 5));
        if (e.category == VocabularyCategory::Abbreviation ||
            e.category == VocabularyCategory::Correction) {
            e.display_as = "display form " + std::to_string(i);
        }
        // Gives counts from 0 to 96. With a 64-bit size_t they repeat every 97 entries: i = 1 and
        // i = 98 both get 12, so at 10,000 entries about 103 share each count.
        e.usage_count = static_cast<std::uint32_t>((i * 2654435761u) % 97);  // many ties
        // Turns off one entry in ten, starting with i = 0. Those all have category number 0, since
        // a multiple of 10 is also one of 5.
        e.enabled = i % 10 != 0;
        out.push_back(std::move(e));
    }
    return out;
}

void BM_BuildVocabularyContext(benchmark::State& state) {
    // Filled before the loop, so making the entries is not timed; range(0) is the Arg value, 100
    // or 10,000.
    VocabularyStorage store("unused.json", "unused_sync.json",
                            make_entries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto context = orvane::vocabulary::build_vocabulary_context(store);
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildVocabularyContext)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same, plus turning the context into the JSON text that start_recording carries.
void BM_BuildAndWriteVocabularyContext(benchmark::State& state) {
    VocabularyStorage store("unused.json", "unused_sync.json",
                            make_entries(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        // The context is built again in each iteration, so the writing alone is roughly this time
        // less that of BM_BuildVocabularyContext at 10,000.
        auto text = orvane::core::json::to_compact(
            orvane::network::to_value(orvane::vocabulary::build_vocabulary_context(store)));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildAndWriteVocabularyContext)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
