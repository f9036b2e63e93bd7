// Adding one entry to a full (1000-entry) history: the new entry at the
// front, the oldest cut, and the whole file rewritten (serialise, temporary
// file, sync, rename). The history stays at 1000 entries across iterations.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "history/history_file.hpp"
#include "history/history_storage.hpp"

namespace {

using namespace orvane::history;

std::vector<HistoryEntry> full_history() {
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        entries.push_back({"00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                           "今天下午三点开会，讨论第二季度的预算安排 " + std::to_string(i),
                           "今天下午三点开会，讨论第二季度的预算安排。" + std::to_string(i),
                           "Desktop", 1765000000 + i, static_cast<std::uint64_t>(i % 30 + 1)});
    }
    return entries;
}

struct TempFolder {
    TempFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "orvane-bench.XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void BM_AddToFullHistory(benchmark::State& state) {
    TempFolder dir;
    HistoryStorage storage(dir.path / "history.json", full_history());
    for (auto _ : state) {
        auto entry = history_add_entry(storage, "明天上午十点提醒我给客户回电话",
                                       "明天上午十点提醒我给客户回电话。", "Desktop", 4);
        benchmark::DoNotOptimize(entry);
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(storage.file_path()));
}
BENCHMARK(BM_AddToFullHistory)->Unit(benchmark::kMillisecond);

// The serialisation alone, to separate it from the file system's share.
void BM_SerialiseFullHistory(benchmark::State& state) {
    const auto entries = full_history();
    for (auto _ : state) {
        auto bytes = history_file_text(entries);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SerialiseFullHistory)->Unit(benchmark::kMillisecond);

// The same bytes through the general writer (a JSON tree first), for comparison.
void BM_SerialiseFullHistoryThroughTree(benchmark::State& state) {
    const auto entries = full_history();
    for (auto _ : state) {
        auto bytes = orvane::core::json::write_pretty(entries);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SerialiseFullHistoryThroughTree)->Unit(benchmark::kMillisecond);

void BM_MetricsOfFullHistory(benchmark::State& state) {
    TempFolder dir;
    HistoryStorage storage(dir.path / "history.json", full_history());
    for (auto _ : state) {
        auto m = history_metrics(storage);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MetricsOfFullHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
