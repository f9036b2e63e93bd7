/*
 * Gives keysyms a keycode by mapping them onto keys that carry no symbol, and finds keys the
 * layout already has. A KeycodePlan fetches the keyboard map once; keycode_for() edits that local
 * copy and notes what changed, and apply() sends the edits and returns the keycodes to tap, so it
 * has to run before the taps. The borrowed list and the use counter are the caller's, so later
 * plans can reuse earlier mappings. give_back() empties the keys again when borrowing ends.
 */
#include "platform/linux/borrowed_keycodes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::platform::linux {

namespace {

// A key with no symbol slots counts as empty too, as does one whose slots all hold NoSymbol.
bool key_is_empty(XkbDescPtr xkb, int keycode) {
    const int count = XkbKeyNumSyms(xkb, keycode);
    const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    for (int i = 0; i < count; ++i) {
        if (syms[i] != NoSymbol) return false;
    }
    return true;
}

// Still as we mapped it: nobody (a new layout, say) has replaced it since.
bool key_carries_only(XkbDescPtr xkb, int keycode, KeySym keysym) {
    const int count = XkbKeyNumSyms(xkb, keycode);
    // Without the count test a key stripped of its symbols would pass, as the loop below would
    // have nothing to compare.
    if (XkbKeyNumGroups(xkb, keycode) != 1 || count == 0) return false;
    const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    for (int i = 0; i < count; ++i) {
        if (syms[i] != keysym) return false;
    }
    return true;
}

// Xkb takes the changed keys as one contiguous range, so the range is widened to take in the new
// keycode. With first 200 and num 1, adding 203 gives low 200, high 203 and num 4; keys 201 and
// 202 are then sent along as they stand in the local copy.
void note_change(unsigned short mask, unsigned char& first, unsigned char& num,
                 XkbMapChangesRec& changes, unsigned char keycode) {
    // Until its mask bit is set, first and num hold no range, so the first keycode starts one
    // instead of being merged with zeros.
    if (!(changes.changed & mask)) {
        changes.changed |= mask;
        first = keycode;
        num = 1;
        return;
    }
    const int low = std::min<int>(first, keycode);
    const int high = std::max<int>(first + num - 1, keycode);
    first = static_cast<unsigned char>(low);
    num = static_cast<unsigned char>(high - low + 1);
}

void note_key(XkbMapChangesRec& changes, unsigned char keycode) {
    note_change(XkbKeySymsMask, changes.first_key_sym, changes.num_key_syms, changes, keycode);
    note_change(XkbExplicitComponentsMask, changes.first_key_explicit, changes.num_key_explicit,
                changes, keycode);
}

// The key gives `keysym` on its one level in its one group, so no modifier
// and no layout group picks another symbol. (Caps Lock is another matter: a
// client applies it to the symbol unless a level of the key's type makes
// use of Lock with a symbol of its own; the keyboard lifts the locks.)
bool set_key(XkbDescPtr xkb, unsigned char keycode, KeySym keysym, XkbMapChangesRec& changes) {
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    if (XkbChangeTypesOfKey(xkb, keycode, 1, XkbGroup1Mask, types, &changes) != Success)
        return false;
    // Fetched only after the type change, which can move the key's symbols to make room for them.
    KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    for (int i = 0; i < XkbKeyNumSyms(xkb, keycode); ++i) syms[i] = keysym;
    // Marks the key's type as set explicitly, so the server does not derive another one from the
    // symbols when the core mapping changes.
    xkb->server->c_explicit[keycode] |= XkbExplicitKeyType1Mask;
    note_key(changes, keycode);
    return true;
}

// Zero groups leave the key without symbols, so key_is_empty() holds for it again and it can be
// borrowed anew.
void clear_key(XkbDescPtr xkb, unsigned char keycode, unsigned char explicit_before,
               XkbMapChangesRec& changes) {
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    XkbChangeTypesOfKey(xkb, keycode, 0, XkbGroup1Mask, types, &changes);
    xkb->server->c_explicit[keycode] = explicit_before;
    note_key(changes, keycode);
}

}  // namespace

// Asks for the three parts that set_key() and clear_key() edit. The result is null when the
// server's map cannot be read.
KeyboardMap fetch_keyboard_map(Display* display) {
    return KeyboardMap(XkbGetMap(
        display, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask, XkbUseCoreKbd));
}

KeycodePlan::KeycodePlan(Display* display, std::vector<Borrowed>& borrowed, std::uint64_t& uses)
    : display_(display), xkb_(fetch_keyboard_map(display)), borrowed_(borrowed), uses_(uses) {
    if (!xkb_) return;
    // A keycode someone else has mapped since (a new layout) is no longer ours.
    std::erase_if(borrowed_, [this](const Borrowed& b) {
        return !key_carries_only(xkb_.get(), b.keycode, b.keysym);
    });
}

// Prefers a keycode that already carries the symbol, then an empty key, then the least recently
// used borrowed one outside this round. With last uses 4, 7 and 9 and the first already in the
// round, the one at 7 is remapped. Answers 0 when nothing is left or the mapping fails. Needs a
// fetched map.
unsigned char KeycodePlan::keycode_for(unsigned long keysym) {
    Borrowed* chosen = nullptr;
    for (Borrowed& b : borrowed_) {
        if (b.keysym == keysym) chosen = &b;
    }
    if (!chosen) chosen = fresh();
    if (!chosen) {
        for (Borrowed& b : borrowed_) {
            // A keycode of this round is still to be tapped with its symbol, and apply() sends a
            // single mapping per key.
            if (in_round(b.keycode)) continue;
            if (!chosen || b.last_use < chosen->last_use) chosen = &b;
        }
    }
    if (!chosen) return 0;
    if (chosen->keysym != keysym) {
        if (!set_key(xkb_.get(), chosen->keycode, keysym, changes_)) return 0;
        chosen->keysym = keysym;
    }
    chosen->last_use = ++uses_;
    // Repeated symbols add their keycode again, so the round has one entry per successful call, in
    // call order.
    round_.push_back(chosen->keycode);
    return chosen->keycode;
}

bool KeycodePlan::has_keycode() const {
    // ready() is asked first because fresh_keycode() reads the map.
    return ready() && (!borrowed_.empty() || fresh_keycode() != 0);
}

std::vector<unsigned char> KeycodePlan::apply() {
    if (changes_.changed) XkbChangeMap(display_, xkb_.get(), &changes_);
    // The next round must start with empty ranges, or it would send these keys again.
    changes_ = XkbMapChangesRec{};
    return std::exchange(round_, {});
}

bool KeycodePlan::in_round(unsigned char keycode) const {
    return std::find(round_.begin(), round_.end(), keycode) != round_.end();
}

// From the top: the highest keycodes are the least likely to exist on a
// physical keyboard.
int KeycodePlan::fresh_keycode() const {
    for (int keycode = xkb_->max_key_code; keycode >= xkb_->min_key_code; --keycode) {
        if (!key_is_empty(xkb_.get(), keycode)) continue;
        const auto code = static_cast<unsigned char>(keycode);
        // An entry joins the list before its key is mapped, so an empty key can already be
        // borrowed; taking it again would list one keycode twice.
        if (std::any_of(borrowed_.begin(), borrowed_.end(),
                        [code](const Borrowed& b) { return b.keycode == code; }))
            continue;
        return keycode;
    }
    // X keycodes start at 8, so 0 is free to mean none.
    return 0;
}

Borrowed* KeycodePlan::fresh() {
    const int keycode = fresh_keycode();
    if (!keycode) return nullptr;
    // The explicit bits are saved here, before set_key() alters them, for clear_key() to restore.
    // The returned pointer holds only until the list next grows or shrinks.
    borrowed_.push_back(Borrowed{static_cast<unsigned char>(keycode), NoSymbol, 0,
                                 xkb_->server->c_explicit[keycode]});
    return &borrowed_.back();
}

void KeycodePlan::tap(unsigned char keycode) {
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
}

void give_back(Display* display, std::vector<Borrowed>& borrowed) {
    if (borrowed.empty()) return;
    // Works on a newly fetched map, since the layout may have changed since the keys were
    // borrowed; a key that no longer carries our symbol is left alone.
    if (KeyboardMap xkb = fetch_keyboard_map(display)) {
        XkbMapChangesRec changes{};
        for (const Borrowed& b : borrowed) {
            if (key_carries_only(xkb.get(), b.keycode, b.keysym))
                clear_key(xkb.get(), b.keycode, b.explicit_before, changes);
        }
        if (changes.changed) XkbChangeMap(display, xkb.get(), &changes);
    }
    borrowed.clear();
}

// A key giving the symbol in the current group wins at once. Otherwise the lowest group wins, and
// the earlier key on a tie: in group 0, with the symbol in group 2 of key 30 and group 1 of key
// 40, the answer is 40. 0 means no key has it.
unsigned char layout_key_for(const std::vector<KeyGroups>& keys, int group, unsigned long keysym) {
    unsigned char found = 0;
    int found_group = 0;
    for (const KeyGroups& key : keys) {
        if (key.keysyms.empty()) continue;
        // A key with fewer groups gives its first one in the others (XKB
        // wraps the group into range; the layouts in use define groups alike).
        const auto count = static_cast<int>(key.keysyms.size());
        const int in_use = group < count ? group : 0;
        if (key.keysyms[static_cast<std::size_t>(in_use)] == keysym) return key.keycode;
        for (int g = 0; g < count; ++g) {
            if (key.keysyms[static_cast<std::size_t>(g)] != keysym) continue;
            if (!found || g < found_group) {
                found = key.keycode;
                found_group = g;
            }
            break;
        }
    }
    return found;
}

unsigned char layout_key_for(Display* display, XkbDescPtr xkb, unsigned long keysym,
                             const std::vector<Borrowed>& borrowed) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) state.group = 0;
    std::vector<KeyGroups> keys;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        const int groups = XkbKeyNumGroups(xkb, keycode);
        if (groups == 0) continue;
        // Our own mappings are not part of the layout and must not be found as if they were.
        if (std::any_of(borrowed.begin(), borrowed.end(),
                        [keycode](const Borrowed& b) { return b.keycode == keycode; }))
            continue;
        KeyGroups key{static_cast<unsigned char>(keycode), {}};
        // Only the first level is read, so a symbol that needs Shift is not found here.
        for (int g = 0; g < groups; ++g) key.keysyms.push_back(XkbKeySymEntry(xkb, keycode, 0, g));
        keys.push_back(std::move(key));
    }
    return layout_key_for(keys, state.group, keysym);
}

unsigned char keycode_named(Display* display, const char* name) {
    KeyboardMap xkb(XkbGetMap(display, 0, XkbUseCoreKbd));
    if (!xkb || XkbGetNames(display, XkbKeyNamesMask, xkb.get()) != Success) return 0;
    unsigned char found = 0;
    if (xkb->names && xkb->names->keys) {
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code && !found; ++keycode) {
            // Key names fill a fixed-width field that need not end in a null, hence the bounded
            // compare; the lowest matching keycode is taken.
            if (std::strncmp(xkb->names->keys[keycode].name, name, XkbKeyNameLength) == 0)
                found = static_cast<unsigned char>(keycode);
        }
    }
    return found;
}

}  // namespace orvane::platform::linux
