#pragma once

// The keycodes typing borrows: spare keycodes (ones with no symbols) mapped
// to the keysyms of our characters, so typing does not depend on the
// keyboard layout, kept as borrowed until given back. And the layout's own
// key for a paste chord, which must not be a borrowed one.

#include <X11/XKBlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::platform::linux {

struct Borrowed {
    unsigned char keycode = 0;
    unsigned long keysym = 0;
    std::uint64_t last_use = 0;
    unsigned char explicit_before = 0;
};

struct FreeKeyboardMap {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using KeyboardMap = std::unique_ptr<XkbDescRec, FreeKeyboardMap>;

// Key types, symbols and explicit components of the core keyboard.
KeyboardMap fetch_keyboard_map(Display* display);

// The keycodes one call types on: borrowed ones that still carry the wanted
// keysym, else fresh spare keycodes, else the least recently used borrowed
// ones. Keymap changes are collected and sent in one request before the keys
// that need them.
class KeycodePlan {
  public:
    KeycodePlan(Display* display, std::vector<Borrowed>& borrowed, std::uint64_t& uses);
    bool ready() const { return xkb_ != nullptr; }
    XkbDescPtr map() const { return xkb_.get(); }

    // The keycode that will type `keysym`; 0 when every keycode is taken by
    // this round already (flush, then ask again) or none exists.
    unsigned char keycode_for(unsigned long keysym);
    // Whether any keycode can carry a keysym: a spare one or a borrowed one.
    bool has_keycode() const;

    // Sends the keymap changes of this round; answers its keycodes, in the
    // order asked for, and starts the next round.
    std::vector<unsigned char> apply();
    // Whether this round changes the keymap.
    bool remaps() const { return changes_.changed != 0; }
    // The keymap changes, then `after_change` when there were any, then the
    // keys of this round.
    template <class AfterChange>
    void flush(AfterChange after_change) {
        const bool remapped = remaps();
        const std::vector<unsigned char> keycodes = apply();
        if (remapped) after_change();
        for (const unsigned char keycode : keycodes) tap(keycode);
    }
    bool round_empty() const { return round_.empty(); }

  private:
    bool in_round(unsigned char keycode) const;
    Borrowed* fresh();
    int fresh_keycode() const;
    void tap(unsigned char keycode);

    Display* display_;
    KeyboardMap xkb_;
    std::vector<Borrowed>& borrowed_;
    std::uint64_t& uses_;
    XkbMapChangesRec changes_{};
    std::vector<unsigned char> round_;
};

// Maps every borrowed keycode that still carries our keysym back to nothing
// (one a new layout has taken over is left as it is), and forgets them all.
void give_back(Display* display, std::vector<Borrowed>& borrowed);

// What one key gives unshifted in each of its groups.
struct KeyGroups {
    unsigned char keycode = 0;
    std::vector<unsigned long> keysyms;  // level 1 of group 1, 2...
};

// The layout's own key for `keysym`: the keycode giving it in the group in
// use, else the one giving it in the lowest other group (Control plus the
// key that gives "v" in the first group is Control+V to every toolkit, while
// a borrowed keycode is an unknown key to some); 0 when no group has it.
unsigned char layout_key_for(const std::vector<KeyGroups>& keys, int group, unsigned long keysym);

// The same on the server's map, in its current group, leaving out the
// keycodes we have borrowed.
unsigned char layout_key_for(Display* display, XkbDescPtr xkb, unsigned long keysym,
                             const std::vector<Borrowed>& borrowed);

// The keycode at a key's place on the keyboard by its XKB name ("AB04" is
// where V sits on a US keyboard); 0 when no key has that name.
unsigned char keycode_named(Display* display, const char* name);

}  // namespace orvane::platform::linux
