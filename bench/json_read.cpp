// Strict reading of a history-sized document (1000 records) through a record
// Codec, against plain nlohmann::json::parse of the same bytes. The ratio
// benchmark alternates the two and reports strict/nlohmann time as a counter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"

namespace {

// One record of the test document. The key names and which of them may be absent are decided in
// the Codec below, not here, so a new field has to be added to both its read and its write.
struct Entry {
    std::string id;
    std::int64_t timestamp = 0;
    std::string transcript;
    std::string response;
    std::string app_name;
    std::optional<std::uint64_t> duration;
};

}  // namespace

namespace orvane::core::json {
template <>
struct Codec<Entry> {
    static Entry read(const Value& v) {
        Entry e;
        // Each key is paired with a member of e, which is filled in place, so e is complete only
        // once this call is done. The keys must match those in write, or document() would produce
        // text that this reader does not accept.
        read_struct(v, "Entry",
                    {required("id", e.id), required("timestamp", e.timestamp),
                     required("transcript", e.transcript), required("response", e.response),
                     required("app_name", e.app_name), optional("duration", e.duration)});
        return e;
    }
    static nlohmann::ordered_json write(const Entry& e) {
        // ordered_json keeps the keys in the order they are assigned.
        nlohmann::ordered_json j;
        j["id"] = e.id;
        j["timestamp"] = e.timestamp;
        j["transcript"] = e.transcript;
        j["response"] = e.response;
        j["app_name"] = e.app_name;
        j["duration"] = encode(e.duration);
        return j;
    }
};
}  // namespace orvane::core::json

namespace {

namespace json = orvane::core::json;

const std::string& document() {
    // Built on the first call and shared after that. The benchmarks call document() before their
    // loops, so the building is not timed and all of them read identical bytes.
    static const std::string text = [] {
        std::vector<Entry> entries;
        for (int i = 0; i < 1000; ++i) {
            Entry e;
            char id[40];
            // The unsigned product wraps modulo 2^32: i = 1 gives
            // 3c6ef372-1b2c-4d3e-8f40-000000000001. That is 36 characters plus the terminator,
            // within the 40 of id.
            std::snprintf(id, sizeof id, "%08x-1b2c-4d3e-8f40-%012d", 0x9e3779b9u * (i + 1), i);
            e.id = id;
            e.timestamp = 1767225600 + i * 37;
            // The quotes here and the line break in the response need escapes in JSON, so both
            // parsers have to decode strings and not just copy them.
            e.transcript = "今天下午三点和产品团队开会，讨论第 " + std::to_string(i) +
                           " 版的发布计划 and the \"rollout\" checklist";
            e.response = "Meeting with the product team at 3 pm today about release plan " +
                         std::to_string(i) + ".\nAgenda: rollout checklist, 风险评估, owners.";
            e.app_name = i % 3 == 0 ? "Slack" : (i % 3 == 1 ? "Visual Studio Code" : "微信");
            // Every fourth record has no duration, which exercises the optional field: i = 4
            // leaves it empty, i = 5 sets 6.
            if (i % 4 != 0) e.duration = static_cast<std::uint64_t>(i % 60 + 1);
            entries.push_back(std::move(e));
        }
        return json::write_pretty(entries);
    }();
    return text;
}

void BM_StrictRead(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto r = json::read_text<std::vector<Entry>>(text);
        // Marks the run as failed, so the time of a rejected document does not pass for a reading
        // speed.
        if (!r.ok()) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictRead);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse);

void BM_StrictVsNlohmannRatio(benchmark::State& state) {
    const std::string& text = document();
    using clock = std::chrono::steady_clock;
    clock::duration strict{}, plain{};
    for (auto _ : state) {
        auto t0 = clock::now();
        auto r = json::read_text<std::vector<Entry>>(text);
        benchmark::DoNotOptimize(r);
        // Ends the strict share and starts the plain one. r and j are destroyed after t2, so
        // freeing them counts in neither share, unlike in the two benchmarks above.
        auto t1 = clock::now();
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
        auto t2 = clock::now();
        strict += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["strict_over_nlohmann"] =
        static_cast<double>(strict.count()) / static_cast<double>(plain.count());
}
BENCHMARK(BM_StrictVsNlohmannRatio);

}  // namespace
