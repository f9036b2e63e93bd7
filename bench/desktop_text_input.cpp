// From the insert_text call until the text is in a GTK window of another
// process, for the typing path (under 6 bytes) and the paste path (the 50 ms
// pause included). Needs a desktop: scripts/bench runs the bench_desktop_*
// programs on a private one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/input_method_x11.hpp"
#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

// After the benchmark's own headers: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

namespace {

using orvane::platform::linux::X11TextInput;
using orvane::testing::TextTarget;

void insert_until_shown(benchmark::State& state, const std::string& given,
                        TextTarget::Toolkit toolkit = TextTarget::Toolkit::Gtk3,
                        bool fresh_character = false) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    static X11TextInput input;
    // One window per toolkit, each started when its first figure is taken
    // (and the active window from then on).
    static std::optional<TextTarget> gtk;
    static std::optional<TextTarget> qt;
    std::optional<TextTarget>& window = toolkit == TextTarget::Toolkit::Gtk3 ? gtk : qt;
    if (!window) window.emplace(toolkit);
    TextTarget& target = *window;
    // Counted across the figures: one figure's characters are still borrowed
    // when the next begins.
    static int round = 0;
    for (auto _ : state) {
        // A character not typed before needs a keymap change, and the wait
        // for the window to hear of it: CJK ideographs from U+4E00 on.
        std::string text = given;
        if (fresh_character) {
            const char32_t c = U'\u4E00' + static_cast<char32_t>(round++);
            text = {static_cast<char>(0xE0 | (c >> 12)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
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
// A character typed for the first time, into GTK 3 and Qt 5: after the
// keymap change, typing waits for the window's answer to a ping.
void BM_InsertTypedNewCharacter(benchmark::State& state) {
    insert_until_shown(state, "", TextTarget::Toolkit::Gtk3, true);
}
void BM_InsertTypedNewCharacterQt5(benchmark::State& state) {
    insert_until_shown(state, "", TextTarget::Toolkit::Qt5, true);
}

// What telling whether an input method may take typed keys costs a typed
// text: the check on a display of its own, with no input method server.
void BM_InputMethodCheck(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::platform::linux::input_method_on_display(display));
    XCloseDisplay(display);
}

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
BENCHMARK(BM_InsertTypedNewCharacter)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTypedNewCharacterQt5)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputMethodCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
