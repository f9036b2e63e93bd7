// From the insert_text call until the text is in a GTK window of another
// process, for the typing path (under 6 bytes) and the paste path (the 50 ms
// pause included). Needs a desktop: scripts/bench runs the bench_desktop_*
// programs on a private one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

namespace {

using orvane::platform::linux::X11TextInput;
using orvane::testing::TextTarget;

void insert_until_shown(benchmark::State& state, const std::string& text) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    static TextTarget target;
    static X11TextInput input;
    for (auto _ : state) {
        state.PauseTiming();
        target.clear();
        // Dictations are seconds apart: the last one's keycodes and
        // clipboard are back before the next one starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        input.insert_text(text);
        if (!target.wait_for_text(text)) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_InsertTyped(benchmark::State& state) { insert_until_shown(state, "你"); }
void BM_InsertPasted(benchmark::State& state) { insert_until_shown(state, "你好世界 hello world"); }

BENCHMARK(BM_InsertTyped)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertPasted)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
