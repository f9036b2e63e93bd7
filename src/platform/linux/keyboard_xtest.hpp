#pragma once

// Synthetic key strokes through XTest on an X11Worker of their own (a thread
// and display connection); each call waits a bounded time for its answer.
// Characters are typed on borrowed keycodes (borrowed_keycodes.hpp), so
// typing does not depend on the keyboard layout. X11 cannot tell when a client has read a key
// event, and a busy client looks the keycode up only when it gets to the event, seconds later
// perhaps: so a borrowed keycode keeps its keysym until no key has been typed for `keep_borrowed`,
// or until give_back_keycodes. The borrowed keycodes are used in turn, least recently used first,
// and a keycode that still carries the wanted keysym is used again as it is.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/borrowed_keycodes.hpp"
#include "platform/linux/window_class_x11.hpp"
#include "platform/linux/x11_worker.hpp"
#include "text_input/insertion_path.hpp"

namespace orvane::platform::linux {

// The keysyms that type these characters, in order: Latin-1 characters by
// their own keysym, any other character as its Unicode keysym (0x1000000 +
// code point); control characters, tabs and line breaks among them, are left
// out (a text holding a line break or a tab is pasted, never typed: a typed
// Return runs a shell's command line).
std::vector<unsigned long> keysyms_for_text(std::u32string_view characters);

struct KeyboardTiming {
    // How long after the last key the borrowed keycodes keep their keysyms.
    std::chrono::milliseconds keep_borrowed{5000};
    // How long the keys the user still holds (the shortcut's, say) get to
    // come up before the keys go out; none of them is let go meanwhile.
    std::chrono::milliseconds keys_up_wait{5000};
};

class XTestKeyboard {
  public:
    // Null when no display can be opened or it has no XTest.
    static std::unique_ptr<XTestKeyboard> open(KeyboardTiming timing);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Waits until the user holds no key, up to `keys_up_wait`. Our keys go
    // where the held ones send them: while a key of a grab is down (the
    // shortcut held again, or still held as an early answer comes) the
    // grabbing program gets every key, and a held modifier turns characters
    // into shortcuts. Nothing of the user's is let go meanwhile. At the
    // bound, held modifiers alone are let go (and never pressed again: a key
    // that XTest holds stays down after the user has let go of the real
    // one); any other key still down keeps our keys back. False when the
    // keys must not go out. Typing and Control+V wait the same way first.
    bool wait_for_keys_up();

    enum class Typed { Sent, NoKeycode, Refused };
    // Types the keysyms, whatever Caps Lock, Shift Lock, Num Lock and the
    // layout group are. Answers once the server has the key events.
    // NoKeycode, before any key went out, when no keycode is spare and none
    // is borrowed (every keycode has symbols); Refused when keys stay held
    // (see wait_for_keys_up) or the server refused a request.
    Typed type_keysyms(const std::vector<unsigned long>& keysyms);

    // Control+V (or Shift+Insert) on the layout's own key (the one that gives
    // v, in the group in use or another); only where no group has one, the
    // key at V's place (`by_key_place`, see paste_chord_by_key_place) or a
    // borrowed keycode carrying v. False when nothing could be sent (keys
    // held among the reasons).
    bool press_paste_chord(text_input::Road road = text_input::Road::PasteControlV,
                           bool by_key_place = false);

    // Maps every borrowed keycode back to nothing now: the step before the
    // program ends or replaces itself. Typing afterwards borrows afresh.
    void give_back_keycodes();

    // The window the window manager reports as active, else the window with
    // the input focus; 0 when neither names a window.
    unsigned long focused_window();

    // What the road decision needs to know of the focused window.
    struct Focus {
        unsigned long window = 0;
        WindowClass window_class;
        // An input method server is on the display (see input_method_x11).
        bool input_method = false;
    };
    Focus look_at_focus();

  private:
    XTestKeyboard(std::unique_ptr<X11Worker> worker, KeyboardTiming timing);
    // How long a caller waits for the worker's answer.
    std::chrono::milliseconds call_bound() const;

    // On the worker thread, as are the fields below.
    Typed type_now(const std::vector<unsigned long>& keysyms);
    bool paste_chord_now(text_input::Road road, bool by_key_place);
    // After a keymap change, before the keys that need it (see the .cpp).
    void let_target_hear_keymap();
    // See wait_for_keys_up.
    bool keys_clear();
    void give_back_now();
    void keep_until_idle();
    // The worker's turn: gives the keycodes back once idle long enough;
    // answers when to look again.
    std::optional<std::chrono::steady_clock::time_point> give_back_when_idle();

    std::unique_ptr<X11Worker> worker_;
    _XDisplay* display_;
    KeyboardTiming timing_;
    std::vector<Borrowed> borrowed_;  // keycodes carrying a keysym of ours
    std::uint64_t uses_ = 0;
    std::chrono::steady_clock::time_point give_back_at_;
};

}  // namespace orvane::platform::linux
