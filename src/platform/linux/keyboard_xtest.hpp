#pragma once

// Synthetic key strokes through XTest on a display connection of our own.
// Characters are typed by mapping a spare keycode (one with no symbols) to the
// character's keysym, pressing and releasing it, and mapping it back to
// nothing afterwards, so typing does not depend on the keyboard layout.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

struct _XDisplay;

namespace orvane::platform::linux {

// The keysyms that type these characters, in order: Latin-1 characters by
// their own keysym, line breaks as Return ("\r\n" is one), tabs as Tab, any
// other character as its Unicode keysym (0x1000000 + code point); other
// control characters are left out.
std::vector<unsigned long> keysyms_for_text(std::u32string_view characters);

class XTestKeyboard {
  public:
    // `settle`: how long the target gets to read typed keys before their
    // keycodes are mapped back. X11 cannot tell when a client has read an
    // event; once the client has translated the key, the mapping may go.
    static std::unique_ptr<XTestKeyboard> open(std::chrono::milliseconds settle);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Types the keysyms, each on its own spare keycode while the keymap has
    // room. Answers once the server has the key events; the keycodes are
    // mapped back `settle` after the last key on the keyboard's own thread.
    // False when no spare keycode exists or the server refused a request.
    bool type_keysyms(const std::vector<unsigned long>& keysyms);

    // Control+V with the keycodes of the layout in use now; where that layout
    // has no `v`, a spare keycode is mapped to it. False when nothing could
    // be sent.
    bool press_paste_chord();

    // The window the window manager reports as active, else the window with
    // the input focus; 0 when neither names a window.
    unsigned long focused_window();

  private:
    XTestKeyboard(_XDisplay* display, std::chrono::milliseconds settle);
    std::vector<unsigned char> spare_keycodes();
    // Under `mutex_`: waits out a scheduled restore and performs it.
    void finish_restore(std::unique_lock<std::mutex>& lock);
    void restore_now();
    void schedule_restore(std::vector<unsigned char> keycodes);
    void run_restorer();

    _XDisplay* display_;
    std::chrono::milliseconds settle_;
    std::mutex mutex_;  // guards display_ and the fields below
    std::condition_variable changed_;
    std::vector<unsigned char> mapped_;  // keycodes still carrying our keysyms
    std::chrono::steady_clock::time_point restore_at_;
    bool stopping_ = false;
    std::thread restorer_;
};

}  // namespace orvane::platform::linux
