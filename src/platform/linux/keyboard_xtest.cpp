#include "platform/linux/keyboard_xtest.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "core/logging/logging.hpp"
#include "platform/linux/window_ping_x11.hpp"
#include "platform/linux/x11_error_scope.hpp"
#include "platform/linux/x11_worker.hpp"

namespace orvane::platform::linux {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::keyboard");
    return logger;
}

constexpr unsigned long kUnicodeKeysymBase = 0x1000000;
// A text with more distinct characters than there are spare keycodes reuses
// the keycodes within the text; the target gets this long per round.
constexpr std::chrono::milliseconds kReuseWithinText{50};
constexpr std::chrono::milliseconds kKeysPoll{10};
// How long the target gets to answer the ping after a keymap change; one
// that is busy meanwhile reads its keys late anyway.
constexpr std::chrono::milliseconds kKeymapHeardBound{250};
// What a call gets beyond its longest wait before the caller stops waiting
// for a worker that is stuck on its connection.
constexpr std::chrono::milliseconds kCallMargin{5000};

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

XkbDescPtr fetch_map(Display* display) {
    return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask,
                     XkbUseCoreKbd);
}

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
    if (XkbKeyNumGroups(xkb, keycode) != 1 || count == 0) return false;
    const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    for (int i = 0; i < count; ++i) {
        if (syms[i] != keysym) return false;
    }
    return true;
}

void note_change(unsigned short mask, unsigned char& first, unsigned char& num,
                 XkbMapChangesRec& changes, unsigned char keycode) {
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
// use of Lock with a symbol of its own; see LiftedLocks.)
bool set_key(XkbDescPtr xkb, unsigned char keycode, KeySym keysym, XkbMapChangesRec& changes) {
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    if (XkbChangeTypesOfKey(xkb, keycode, 1, XkbGroup1Mask, types, &changes) != Success)
        return false;
    KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    for (int i = 0; i < XkbKeyNumSyms(xkb, keycode); ++i) syms[i] = keysym;
    xkb->server->c_explicit[keycode] |= XkbExplicitKeyType1Mask;
    note_key(changes, keycode);
    return true;
}

void clear_key(XkbDescPtr xkb, unsigned char keycode, unsigned char explicit_before,
               XkbMapChangesRec& changes) {
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    XkbChangeTypesOfKey(xkb, keycode, 0, XkbGroup1Mask, types, &changes);
    xkb->server->c_explicit[keycode] = explicit_before;
    note_key(changes, keycode);
}

// The keycodes of the modifier keys: Shift, Control and Mod1 to Mod5 (Alt,
// Super, AltGr and the like), without the lock keys, whose locked state is
// the key type's business, not a held key.
std::vector<unsigned char> modifier_keycodes(Display* display) {
    std::vector<unsigned char> keycodes;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers) return keycodes;
    for (int index = 0; index < 8; ++index) {
        if (index == LockMapIndex) continue;
        for (int i = 0; i < modifiers->max_keypermod; ++i) {
            const KeyCode keycode = modifiers->modifiermap[index * modifiers->max_keypermod + i];
            if (!keycode) continue;
            const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
            if (keysym == XK_Num_Lock || keysym == XK_Caps_Lock || keysym == XK_Shift_Lock)
                continue;
            if (std::find(keycodes.begin(), keycodes.end(), keycode) == keycodes.end())
                keycodes.push_back(keycode);
        }
    }
    XFreeModifiermap(modifiers);
    return keycodes;
}

// Every key down in the core state now, of whichever keyboard.
std::vector<unsigned char> keys_down(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<unsigned char> down;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if ((keys[keycode / 8] >> (keycode % 8)) & 1)
            down.push_back(static_cast<unsigned char>(keycode));
    }
    return down;
}

// The first keycode whose key sets the modifier (ControlMapIndex, say).
KeyCode modifier_keycode(Display* display, int map_index, KeySym fallback) {
    KeyCode found = 0;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int i = 0; i < modifiers->max_keypermod && !found; ++i) {
            found = modifiers->modifiermap[map_index * modifiers->max_keypermod + i];
        }
        XFreeModifiermap(modifiers);
    }
    return found ? found : XKeysymToKeycode(display, fallback);
}

// The keycode that gives `keysym` unshifted in the layout group in use now;
// 0 when that group has no such key.
KeyCode keycode_in_current_group(Display* display, XkbDescPtr xkb, KeySym keysym) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) state.group = 0;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        const int groups = XkbKeyNumGroups(xkb, keycode);
        if (groups == 0) continue;
        const int group = state.group < groups ? state.group : 0;
        if (XkbKeySymEntry(xkb, keycode, 0, group) == keysym) return static_cast<KeyCode>(keycode);
    }
    return 0;
}

// Every client hears of each keymap change; this connection reads no events,
// so they are dropped before they pile up.
void discard_events(Display* display) { XSync(display, True); }

void tap(Display* display, unsigned char keycode) {
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
}

// Locked modifiers (Caps Lock, Shift Lock, Num Lock) are lifted while our
// keys go out and locked again right after. Each key event carries the
// modifier state of the moment the server made it, and the server makes the
// events of an XTest request before it handles the next request, so the
// keys arrive without the locks however late the target reads them: "ok."
// with Caps Lock on is not "OK.". The lock lights blink once.
class LiftedLocks {
  public:
    explicit LiftedLocks(Display* display) : display_(display) {
        XkbStateRec state{};
        if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) locked_ = state.locked_mods;
        if (locked_) XkbLockModifiers(display_, XkbUseCoreKbd, locked_, 0);
    }
    ~LiftedLocks() {
        if (locked_) XkbLockModifiers(display_, XkbUseCoreKbd, locked_, locked_);
    }
    LiftedLocks(const LiftedLocks&) = delete;
    LiftedLocks& operator=(const LiftedLocks&) = delete;

  private:
    Display* display_;
    unsigned int locked_ = 0;
};

struct FreeMap {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using MapPtr = std::unique_ptr<XkbDescRec, FreeMap>;

}  // namespace

// The keycodes one call types on: borrowed ones that still carry the wanted
// keysym, else fresh spare keycodes, else the least recently used borrowed
// ones. Keymap changes are collected and sent in one request before the keys
// that need them.
class XTestKeyboard::Plan {
  public:
    Plan(Display* display, std::vector<Borrowed>& borrowed, std::uint64_t& uses)
        : display_(display), xkb_(fetch_map(display)), borrowed_(borrowed), uses_(uses) {
        if (!xkb_) return;
        // A keycode someone else has mapped since (a new layout) is no longer ours.
        std::erase_if(borrowed_, [this](const Borrowed& b) {
            return !key_carries_only(xkb_.get(), b.keycode, b.keysym);
        });
    }
    bool ready() const { return xkb_ != nullptr; }
    XkbDescPtr map() const { return xkb_.get(); }

    // The keycode that will type `keysym`; 0 when every keycode is taken by
    // this round already (flush, then ask again) or none exists.
    unsigned char keycode_for(unsigned long keysym) {
        Borrowed* chosen = nullptr;
        for (Borrowed& b : borrowed_) {
            if (b.keysym == keysym) chosen = &b;
        }
        if (!chosen) chosen = fresh();
        if (!chosen) {
            for (Borrowed& b : borrowed_) {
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
        round_.push_back(chosen->keycode);
        return chosen->keycode;
    }

    // Sends the keymap changes of this round; answers its keycodes, in the
    // order asked for, and starts the next round.
    std::vector<unsigned char> apply() {
        if (changes_.changed) XkbChangeMap(display_, xkb_.get(), &changes_);
        changes_ = XkbMapChangesRec{};
        return std::exchange(round_, {});
    }
    // Whether this round changes the keymap.
    bool remaps() const { return changes_.changed != 0; }
    // The keymap changes, then `after_change` when there were any, then the
    // keys of this round.
    template <class AfterChange>
    void flush(AfterChange after_change) {
        const bool remapped = remaps();
        const std::vector<unsigned char> keycodes = apply();
        if (remapped) after_change();
        for (const unsigned char keycode : keycodes) tap(display_, keycode);
    }
    bool round_empty() const { return round_.empty(); }

  private:
    bool in_round(unsigned char keycode) const {
        return std::find(round_.begin(), round_.end(), keycode) != round_.end();
    }
    // From the top: the highest keycodes are the least likely to exist on a
    // physical keyboard.
    Borrowed* fresh() {
        for (int keycode = xkb_->max_key_code; keycode >= xkb_->min_key_code; --keycode) {
            if (!key_is_empty(xkb_.get(), keycode)) continue;
            const auto code = static_cast<unsigned char>(keycode);
            if (std::any_of(borrowed_.begin(), borrowed_.end(),
                            [code](const Borrowed& b) { return b.keycode == code; }))
                continue;
            borrowed_.push_back(Borrowed{code, NoSymbol, 0, xkb_->server->c_explicit[keycode]});
            return &borrowed_.back();
        }
        return nullptr;
    }

    Display* display_;
    MapPtr xkb_;
    std::vector<Borrowed>& borrowed_;
    std::uint64_t& uses_;
    XkbMapChangesRec changes_{};
    std::vector<unsigned char> round_;
};

std::vector<unsigned long> keysyms_for_text(std::u32string_view characters) {
    std::vector<unsigned long> keysyms;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n') ++i;
            keysyms.push_back(XK_Return);
        } else if (c == U'\t') {
            keysyms.push_back(XK_Tab);
        } else if (is_control(c)) {
            continue;
        } else if (c < 0x100) {
            keysyms.push_back(c);
        } else {
            keysyms.push_back(kUnicodeKeysymBase + c);
        }
    }
    return keysyms;
}

std::unique_ptr<XTestKeyboard> XTestKeyboard::open(KeyboardTiming timing) {
    auto worker = X11Worker::open({.display_name = {}, .name = "keyboard"});
    if (!worker) return nullptr;
    Display* display = worker.value()->display();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return nullptr;
    std::unique_ptr<XTestKeyboard> keyboard(new XTestKeyboard(std::move(worker).value(), timing));
    XTestKeyboard* self = keyboard.get();
    // Every client hears of each keymap change, ours included: the events
    // are read and dropped. The borrowed keycodes go back once typing has
    // been idle for `keep_borrowed`, and at the end.
    self->worker_->start({.on_event = {},
                          .on_turn = [self] { return self->give_back_when_idle(); },
                          .on_stop = [self] { self->give_back_now(); }});
    return keyboard;
}

XTestKeyboard::XTestKeyboard(std::unique_ptr<X11Worker> worker, KeyboardTiming timing)
    : worker_(std::move(worker)), display_(worker_->display()), timing_(timing) {}

// The worker goes first: its last turn gives the keycodes back.
XTestKeyboard::~XTestKeyboard() {
    worker_->stop();
    worker_.reset();
}

std::chrono::milliseconds XTestKeyboard::call_bound() const {
    return timing_.keys_up_wait + kCallMargin;
}

bool XTestKeyboard::type_keysyms(const std::vector<unsigned long>& keysyms) {
    return worker_->call<bool>([this, keysyms] { return type_now(keysyms); }, call_bound())
        .value_or(false);
}

bool XTestKeyboard::press_paste_chord(text_input::PasteKeys chord) {
    return worker_->call<bool>([this, chord] { return paste_chord_now(chord); }, call_bound())
        .value_or(false);
}

void XTestKeyboard::give_back_keycodes() {
    worker_->call([this] { give_back_now(); }, call_bound());
}

unsigned long XTestKeyboard::focused_window() {
    return worker_->call<unsigned long>([this] { return focused_window_now(); }, call_bound())
        .value_or(0);
}

bool XTestKeyboard::type_now(const std::vector<unsigned long>& keysyms) {
    if (keysyms.empty()) return true;
    if (!keys_clear()) return false;
    bool ok = true;
    {
        XErrorScope scope(display_);
        Plan plan(display_, borrowed_, uses_);
        const LiftedLocks lifted(display_);
        const auto heard = [this] { let_target_hear_keymap(); };
        ok = plan.ready();
        for (std::size_t i = 0; ok && i < keysyms.size(); ++i) {
            if (plan.keycode_for(keysyms[i])) continue;
            if (plan.round_empty()) {
                ok = false;  // no spare keycode at all
                break;
            }
            // Every keycode carries a character of this text the target may
            // not have read yet: let it catch up before one is reused.
            plan.flush(heard);
            XSync(display_, False);
            std::this_thread::sleep_for(kReuseWithinText);
            ok = plan.keycode_for(keysyms[i]) != 0;
        }
        if (ok) plan.flush(heard);
        ok = scope.sync() == Success && ok;
    }
    keep_until_idle();
    discard_events(display_);
    return ok;
}

bool XTestKeyboard::paste_chord_now(text_input::PasteKeys chord) {
    if (!keys_clear()) return false;
    const bool shift_insert = chord == text_input::PasteKeys::ShiftInsert;
    const KeySym key = shift_insert ? XK_Insert : XK_v;
    bool ok = true;
    {
        XErrorScope scope(display_);
        Plan plan(display_, borrowed_, uses_);
        const KeyCode modifier = shift_insert
                                     ? modifier_keycode(display_, ShiftMapIndex, XK_Shift_L)
                                     : modifier_keycode(display_, ControlMapIndex, XK_Control_L);
        KeyCode v = plan.ready() ? keycode_in_current_group(display_, plan.map(), key) : 0;
        if (plan.ready() && !v) {
            // Only the keymap change here: the key goes with its modifier below.
            v = plan.keycode_for(key);
            const bool remapped = plan.remaps();
            plan.apply();
            if (remapped) let_target_hear_keymap();
        }
        ok = modifier && v;
        // Control+V with Caps Lock on reads as Control+Shift+V to some.
        const LiftedLocks lifted(display_);
        if (ok) {
            XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
            tap(display_, v);
            XTestFakeKeyEvent(display_, modifier, False, CurrentTime);
        }
        ok = scope.sync() == Success && ok;
    }
    keep_until_idle();
    discard_events(display_);
    return ok;
}

// A client that fetches the keymap anew when it hears of a change (Chromium
// does) reads the key events that reach it before that fetch's answer with
// the keymap it had: the first character typed on a keycode mapped just
// before comes out as nothing, or as the keycode's previous character. Its
// answer to a ping sent after the change comes after that fetch, so keys sent
// after the answer are read with the new keymap. Clients that look a key up
// as they read it (xterm, GTK) need no wait, and a window that takes no
// pings gets none.
void XTestKeyboard::let_target_hear_keymap() {
    ping_window(*worker_, focused_window_now(), kKeymapHeardBound);
}

bool XTestKeyboard::keys_clear() {
    std::vector<unsigned char> held = keys_down(display_);
    // The common case costs one round trip: nothing is held.
    if (held.empty()) return true;
    const auto deadline = std::chrono::steady_clock::now() + timing_.keys_up_wait;
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kKeysPoll);
        held = keys_down(display_);
    }
    if (held.empty()) return true;
    const std::vector<unsigned char> modifiers = modifier_keycodes(display_);
    const bool only_modifiers = std::all_of(held.begin(), held.end(), [&](unsigned char keycode) {
        return std::find(modifiers.begin(), modifiers.end(), keycode) != modifiers.end();
    });
    if (!only_modifiers) {
        log()->warn("Keys still held after {} ms: the text is not sent, a grab would take it",
                    timing_.keys_up_wait.count());
        return false;
    }
    // Modifiers alone: with Control down, "ok" would go out as Control+O,
    // Control+K. They are let go for the insertion and not pressed again.
    {
        XErrorScope scope(display_);
        for (const unsigned char keycode : held)
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
        scope.sync();
    }
    if (keys_down(display_).empty()) return true;
    // A key of a keyboard device other than ours stays down whatever we send.
    log()->warn("Modifiers still held after {} ms cannot be let go: the text is not sent",
                timing_.keys_up_wait.count());
    return false;
}

bool XTestKeyboard::wait_for_keys_up() {
    return worker_->call<bool>([this] { return keys_clear(); }, call_bound()).value_or(false);
}

void XTestKeyboard::give_back_now() {
    if (borrowed_.empty()) return;
    {
        XErrorScope scope(display_);
        MapPtr xkb(fetch_map(display_));
        if (xkb) {
            XkbMapChangesRec changes{};
            for (const Borrowed& b : borrowed_) {
                // One that a new layout has taken over is left as it is.
                if (key_carries_only(xkb.get(), b.keycode, b.keysym))
                    clear_key(xkb.get(), b.keycode, b.explicit_before, changes);
            }
            if (changes.changed) XkbChangeMap(display_, xkb.get(), &changes);
        }
        scope.sync();
    }
    borrowed_.clear();
    discard_events(display_);
}

void XTestKeyboard::keep_until_idle() {
    if (borrowed_.empty()) return;
    give_back_at_ = std::chrono::steady_clock::now() + timing_.keep_borrowed;
}

std::optional<std::chrono::steady_clock::time_point> XTestKeyboard::give_back_when_idle() {
    if (borrowed_.empty()) return std::nullopt;
    if (std::chrono::steady_clock::now() < give_back_at_) return give_back_at_;
    give_back_now();
    return std::nullopt;
}

unsigned long XTestKeyboard::focused_window_now() {
    XErrorScope scope(display_);
    Window found = None;
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", True);
    if (active != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (type == XA_WINDOW && format == 32 && count == 1) {
                found = *reinterpret_cast<Window*>(data);
            }
            XFree(data);
        }
    }
    if (found == None) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus != None && focus != PointerRoot) found = focus;
    }
    return scope.sync() == Success ? found : None;
}

}  // namespace orvane::platform::linux
