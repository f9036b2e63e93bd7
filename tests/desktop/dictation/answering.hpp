// Dictations whose answer the test chooses each time: the fake service stays
// silent on stop_recording and the test answers once the stop has arrived,
// as the service would. Also what the window manager calls the active window.
#pragma once

#include <X11/Xatom.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "dictation_fixture.hpp"

namespace orvane::testing::dictation {

// The window the window manager names active (_NET_ACTIVE_WINDOW), 0 without one.
inline unsigned long active_window(Display* display) {
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return window;
}

// Watches _NET_ACTIVE_WINDOW on a connection of its own until stopped and
// keeps the last window other than `expected` that it saw active.
class ActiveWindowWatch {
  public:
    explicit ActiveWindowWatch(unsigned long expected)
        : thread_([this, expected] {
              Display* display = XOpenDisplay(nullptr);
              while (display && watching_.load()) {
                  const unsigned long now = active_window(display);
                  if (now != expected) other_.store(now);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (display) XCloseDisplay(display);
          }) {}
    ~ActiveWindowWatch() { stop(); }
    // 0 when only `expected` was seen active.
    unsigned long stop() {
        watching_.store(false);
        if (thread_.joinable()) thread_.join();
        return other_.load();
    }

  private:
    std::atomic<bool> watching_{true};
    std::atomic<unsigned long> other_{0};
    std::thread thread_;
};

class AnsweredDictation : public DesktopDictation {
  protected:
    void start_silent() {
        ASSERT_NO_FATAL_FAILURE(start("unused"));
        svc->set_answer_stops(false);
    }

    // Holds the shortcut for `hold`, waits until the session is processing
    // and answers with a transcript and `answer` as the final AI text.
    void dictate(const std::string& answer,
                 std::chrono::milliseconds hold = std::chrono::milliseconds(500)) {
        const std::size_t before = processing_announced();
        keyboard.hold_control_space(hold);
        ASSERT_NO_FATAL_FAILURE(await_processing(before));
        answer_now(answer);
    }

    // An answer that overtakes the stop (handled before the stop has moved
    // the session on to processing) leaves the session processing until the
    // time-out. A real service takes far longer to answer; a test that
    // answers at once waits for processing first.
    void await_processing(std::size_t before) {
        ASSERT_TRUE(orvane::testing::eventually([&] { return processing_announced() > before; },
                                                std::chrono::seconds(10)))
            << "the dictation never reached processing";
    }

    std::size_t processing_announced() const {
        std::size_t count = 0;
        for (const auto& payload : app->events_named("recording-state-changed"))
            if (payload.find("\"processing\"") != std::string::npos) ++count;
        return count;
    }

    void answer_now(const std::string& answer) {
        svc->send_text(nlohmann::json{{"type", "transcript"}, {"data", {{"text", answer}}}}.dump());
        svc->send_text(
            nlohmann::json{{"type", "ai_complete"}, {"data", {{"text", answer}}}}.dump());
    }
};

}  // namespace orvane::testing::dictation
