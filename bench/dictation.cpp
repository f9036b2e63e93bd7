// The dictation road's latencies, with the connection already open: the real
// X11 shortcut grab pressed through XTest, the real recorder on the test
// microphone, the real inserter and the fake speech service on 127.0.0.1.
//   press → capturing: XTest press until the capture library's first input
//     callback (the 100 ms pause after showing the panel included);
//   press → first frame: until the first audio frame reaches the service;
//   release → stop: XTest release until stop_recording reaches the service;
//   ai_complete → text: the service sending the final text until it is in a
//     GTK window of another process, typed (under 6 bytes) and pasted.
// Medians of 20 dictations. Needs a desktop and the test microphone:
// scripts/bench runs it on a private desktop through the dictation suite's
// wrapper, which starts a sound server when none is given.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "api_client/api_client.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"
#include "platform/linux/global_shortcut_x11.hpp"
#include "platform/linux/text_input_x11.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "support/text_target.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

// After everything else: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/xtest_keyboard.hpp"

namespace {

namespace asio = boost::asio;
namespace st = orvane::application::state;
namespace pf = orvane::platform;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// When the newest input stream delivered its first block.
struct CaptureStamp {
    std::atomic<Clock::rep> first{0};
};

// The capture library as the recorder sees it, with the first data callback
// of every stream stamped on the way through.
class StampedDevice final : public pf::InputDevice {
  public:
    StampedDevice(std::shared_ptr<pf::InputDevice> inner, std::shared_ptr<CaptureStamp> stamp)
        : inner_(std::move(inner)), stamp_(std::move(stamp)) {}
    orvane::core::Result<std::string> name() const override { return inner_->name(); }
    orvane::core::Result<pf::InputConfig> default_input_config() const override {
        return inner_->default_input_config();
    }
    orvane::core::Result<std::unique_ptr<pf::InputStream>> build_input_stream(
        const pf::StreamConfig& config, pf::SampleFormat format, pf::DataCallback on_data,
        pf::ErrorCallback on_error) override {
        stamp_->first.store(0);
        return inner_->build_input_stream(
            config, format,
            [stamp = stamp_, on_data = std::move(on_data)](const pf::SampleBlock& block) {
                Clock::rep none = 0;
                stamp->first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
                on_data(block);
            },
            std::move(on_error));
    }

  private:
    std::shared_ptr<pf::InputDevice> inner_;
    std::shared_ptr<CaptureStamp> stamp_;
};

class StampedHost final : public pf::AudioHost {
  public:
    StampedHost(std::shared_ptr<pf::AudioHost> inner, std::shared_ptr<CaptureStamp> stamp)
        : inner_(std::move(inner)), stamp_(std::move(stamp)) {}
    std::shared_ptr<pf::InputDevice> default_input_device() override {
        auto device = inner_->default_input_device();
        return device ? std::make_shared<StampedDevice>(device, stamp_) : nullptr;
    }
    orvane::core::Result<std::vector<std::shared_ptr<pf::InputDevice>>> input_devices() override {
        auto devices = inner_->input_devices();
        if (!devices.ok()) return devices;
        std::vector<std::shared_ptr<pf::InputDevice>> wrapped;
        for (auto& device : devices.value())
            wrapped.push_back(std::make_shared<StampedDevice>(device, stamp_));
        return wrapped;
    }
    bool refresh_devices() override { return inner_->refresh_devices(); }

  private:
    std::shared_ptr<pf::AudioHost> inner_;
    std::shared_ptr<CaptureStamp> stamp_;
};

using Keyboard = orvane::testing::XTestKeyboard;

struct Figures {
    double press_to_capturing = 0;
    double press_to_first_frame = 0;
    double release_to_stop = 0;
    double ai_complete_to_text = 0;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One program's worth of the dictation road, set up once for all benchmarks.
class Road {
  public:
    static Road* get() {
        static std::unique_ptr<Road> road = [] {
            std::unique_ptr<Road> made;
            if (std::getenv("DISPLAY") && std::getenv("PULSE_SERVER")) made.reset(new Road);
            return made;
        }();
        return road && road->ready_ ? road.get() : nullptr;
    }

    ~Road() {
        if (shortcut_) shortcut_->set_handler({});
        if (state_)
            orvane::testing::sync_await(runtime_->executor(),
                                        [slot = state_->ws_client]() -> asio::awaitable<void> {
                                            (*co_await slot->lock()).reset();
                                        });
        runtime_.reset();
    }

    // One dictation answered with `answer`; nullopt when a step did not happen.
    std::optional<Figures> dictate(const std::string& answer) {
        target_.clear();
        const auto before = svc_->stats();
        const std::size_t starts = before.start_arrivals.size();
        const std::size_t stops = before.stop_arrivals.size();
        const std::size_t entries = history_size();
        const std::size_t processing = processing_announced();

        const auto pressed = Clock::now();
        keyboard_.key(XK_Control_L, true);
        keyboard_.key(XK_space, true);
        // Held as a short dictation is: long enough for the first frames.
        if (!svc_->wait_until([&](const auto& s) { return s.first_frame_arrivals.size() > starts; },
                              5s))
            return std::nullopt;
        std::this_thread::sleep_for(300ms);
        const auto released = Clock::now();
        keyboard_.key(XK_space, false);
        keyboard_.key(XK_Control_L, false);
        if (!svc_->wait_until([&](const auto& s) { return s.stop_arrivals.size() > stops; }, 10s))
            return std::nullopt;
        const auto stats = svc_->stats();
        // Answering before the stop has announced processing would overtake
        // it (the session would then wait for the time-out); a real service
        // takes far longer than that to answer.
        if (!orvane::testing::eventually([&] { return processing_announced() > processing; }, 10s))
            return std::nullopt;

        svc_->send_text(R"({"type":"transcript","data":{"text":"bench"}})");
        const auto sent = Clock::now();
        svc_->send_text(
            nlohmann::json{{"type", "ai_complete"}, {"data", {{"text", answer}}}}.dump());
        if (!target_.wait_for_text(answer, 10s)) return std::nullopt;
        const auto shown = Clock::now();
        // Over once it is in the history: a press before that finds it processing.
        if (!orvane::testing::eventually([&] { return history_size() > entries; }, 5s))
            return std::nullopt;
        // A pasted text's clipboard restore settles before the next dictation.
        if (answer.size() >= 6 && !orvane::testing::wait_for_clipboard("the user's own clip"))
            return std::nullopt;

        const Clock::time_point captured{Clock::duration{stamp_->first.load()}};
        // Each recording opens a stream of its own; no stamp of this one, no figure.
        if (captured < pressed) return std::nullopt;
        Figures figures;
        figures.press_to_capturing = seconds(captured - pressed);
        figures.press_to_first_frame = seconds(stats.first_frame_arrivals.at(starts) - pressed);
        figures.release_to_stop = seconds(stats.stop_arrivals.at(stops) - released);
        figures.ai_complete_to_text = seconds(shown - sent);
        return figures;
    }

  private:
    Road() {
        orvane::testing::FakeServiceOptions options;
        options.record_messages = false;
        svc_ = std::make_unique<orvane::testing::FakeService>(options);
        svc_->set_answer_stops(false);
        orvane::testing::AppStateOptions state_options;
        state_options.stores = orvane::testing::service_stores(dir_.path(), svc_->base_url());
        if (state_options.stores.settings->get().server_url != svc_->base_url()) return;
        state_options.host =
            std::make_shared<StampedHost>(pf::linux::make_portaudio_host(), stamp_);
        state_options.inserter = pf::linux::make_x11_text_input();
        state_ = orvane::testing::make_app_state(std::move(state_options));
        shortcut_ = std::make_shared<pf::linux::X11GlobalShortcut>();
        if (!shortcut_->available()) return;
        app_->manage(state_);
        app_->manage(std::shared_ptr<orvane::core::runtime::Runtime>(std::shared_ptr<void>(),
                                                                     runtime_.get()));
        app_->manage(std::shared_ptr<pf::GlobalShortcut>(std::shared_ptr<void>(), shortcut_.get()));
        app_->manage(std::make_shared<orvane::application::services::DictationShared>());
        const bool restored =
            orvane::testing::sync_await(runtime_->executor(), [this]() -> asio::awaitable<bool> {
                co_return (
                    co_await orvane::bootstrap::shortcuts::restore_shortcut_binding(app_, state_))
                    .ok();
            });
        // The user's own clipboard text, which every paste puts back.
        owner_.emplace(std::vector<std::string>{"--text", "the user's own clip"});
        // The first dictation opens the connection; the figures are taken
        // with it open.
        ready_ = restored && dictate("warm").has_value();
    }

    std::size_t processing_announced() const {
        std::size_t count = 0;
        for (const auto& payload : app_->events_named("recording-state-changed"))
            if (payload.find("\"processing\"") != std::string::npos) ++count;
        return count;
    }

    std::size_t history_size() const {
        return orvane::history::history_get_recent(*state_->history, 1000).size();
    }

    orvane::testing::TempDir dir_;
    std::unique_ptr<orvane::testing::FakeService> svc_;
    std::shared_ptr<CaptureStamp> stamp_ = std::make_shared<CaptureStamp>();
    std::shared_ptr<pf::headless::HeadlessApp> app_ = std::make_shared<pf::headless::HeadlessApp>();
    std::shared_ptr<orvane::core::runtime::Runtime> runtime_ =
        std::make_shared<orvane::core::runtime::Runtime>(4);
    std::shared_ptr<pf::linux::X11GlobalShortcut> shortcut_;
    std::shared_ptr<st::AppState> state_;
    orvane::testing::TextTarget target_;
    std::optional<orvane::testing::ClipboardOwner> owner_;
    Keyboard keyboard_;
    bool ready_ = false;
};

template <double Figures::*figure>
void run(benchmark::State& state, const std::string& answer) {
    Road* road = Road::get();
    if (!road) {
        state.SkipWithError("needs a display, the test microphone (PULSE_SERVER) and the shortcut");
        return;
    }
    for (auto _ : state) {
        const auto figures = road->dictate(answer);
        if (!figures) {
            state.SkipWithError("a step of the dictation did not happen");
            return;
        }
        state.SetIterationTime((*figures).*figure);
    }
}

// "好": 3 bytes, typed; the long answer is pasted.
const std::string typed = "好";
const std::string pasted = "你好世界 hello world";

void BM_PressToCapturing(benchmark::State& s) { run<&Figures::press_to_capturing>(s, typed); }
void BM_PressToFirstFrame(benchmark::State& s) { run<&Figures::press_to_first_frame>(s, typed); }
void BM_ReleaseToStop(benchmark::State& s) { run<&Figures::release_to_stop>(s, typed); }
void BM_AiCompleteToTextTyped(benchmark::State& s) { run<&Figures::ai_complete_to_text>(s, typed); }
void BM_AiCompleteToTextPasted(benchmark::State& s) {
    run<&Figures::ai_complete_to_text>(s, pasted);
}

#define ORVANE_DICTATION_BENCHMARK(name) \
    BENCHMARK(name)                      \
        ->UseManualTime()                \
        ->Iterations(1)                  \
        ->Repetitions(20)                \
        ->ReportAggregatesOnly(true)     \
        ->Unit(benchmark::kMillisecond)

ORVANE_DICTATION_BENCHMARK(BM_PressToCapturing);
ORVANE_DICTATION_BENCHMARK(BM_PressToFirstFrame);
ORVANE_DICTATION_BENCHMARK(BM_ReleaseToStop);
ORVANE_DICTATION_BENCHMARK(BM_AiCompleteToTextTyped);
ORVANE_DICTATION_BENCHMARK(BM_AiCompleteToTextPasted);

}  // namespace
