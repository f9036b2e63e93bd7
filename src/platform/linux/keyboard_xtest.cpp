#include "platform/linux/keyboard_xtest.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "core/logging/logging.hpp"
#include "platform/linux/input_method_x11.hpp"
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

}  // namespace

std::vector<unsigned long> keysyms_for_text(std::u32string_view characters) {
    std::vector<unsigned long> keysyms;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (is_control(c)) {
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

XTestKeyboard::Typed XTestKeyboard::type_keysyms(const std::vector<unsigned long>& keysyms) {
    return worker_->call<Typed>([this, keysyms] { return type_now(keysyms); }, call_bound())
        .value_or(Typed::Refused);
}

bool XTestKeyboard::press_paste_chord(text_input::Road road, bool by_key_place) {
    return worker_
        ->call<bool>([this, road, by_key_place] { return paste_chord_now(road, by_key_place); },
                     call_bound())
        .value_or(false);
}

void XTestKeyboard::give_back_keycodes() {
    worker_->call([this] { give_back_now(); }, call_bound());
}

unsigned long XTestKeyboard::focused_window() {
    return worker_
        ->call<unsigned long>([this] { return read_focused_window(display_); }, call_bound())
        .value_or(0);
}

XTestKeyboard::Focus XTestKeyboard::look_at_focus() {
    return worker_
        ->call<Focus>(
            [this] {
                Focus focus;
                focus.window = read_focused_window(display_);
                focus.window_class = read_window_class(display_, focus.window);
                focus.input_method = input_method_on_display(display_);
                return focus;
            },
            call_bound())
        .value_or(Focus{});
}

XTestKeyboard::Typed XTestKeyboard::type_now(const std::vector<unsigned long>& keysyms) {
    if (keysyms.empty()) return Typed::Sent;
    if (!keys_clear()) return Typed::Refused;
    Typed typed = Typed::Sent;
    {
        XErrorScope scope(display_);
        KeycodePlan plan(display_, borrowed_, uses_);
        if (!plan.ready()) {
            typed = Typed::Refused;
        } else if (!plan.has_keycode()) {
            // Every keycode has symbols: nothing has gone out, the text can
            // still be pasted.
            typed = Typed::NoKeycode;
        }
        const LiftedLocks lifted(display_);
        const auto heard = [this] { let_target_hear_keymap(); };
        for (std::size_t i = 0; typed == Typed::Sent && i < keysyms.size(); ++i) {
            if (plan.keycode_for(keysyms[i])) continue;
            if (plan.round_empty()) {
                typed = Typed::Refused;  // the keymap refused our change
                break;
            }
            // Every keycode carries a character of this text the target may
            // not have read yet: let it catch up before one is reused.
            plan.flush(heard);
            XSync(display_, False);
            std::this_thread::sleep_for(kReuseWithinText);
            if (!plan.keycode_for(keysyms[i])) typed = Typed::Refused;
        }
        if (typed == Typed::Sent) plan.flush(heard);
        if (scope.sync() != Success && typed == Typed::Sent) typed = Typed::Refused;
    }
    keep_until_idle();
    discard_events(display_);
    return typed;
}

bool XTestKeyboard::paste_chord_now(text_input::Road road, bool by_key_place) {
    if (!keys_clear()) return false;
    const bool shift_insert = road == text_input::Road::PasteShiftInsert;
    const KeySym key = shift_insert ? XK_Insert : XK_v;
    bool ok = true;
    {
        XErrorScope scope(display_);
        KeycodePlan plan(display_, borrowed_, uses_);
        const KeyCode modifier = shift_insert
                                     ? modifier_keycode(display_, ShiftMapIndex, XK_Shift_L)
                                     : modifier_keycode(display_, ControlMapIndex, XK_Control_L);
        KeyCode v = plan.ready() ? layout_key_for(display_, plan.map(), key, borrowed_) : 0;
        if (plan.ready() && !v && !shift_insert && by_key_place)
            v = keycode_named(display_, "AB04");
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
    ping_window(*worker_, read_focused_window(display_), kKeymapHeardBound);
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
        give_back(display_, borrowed_);
        scope.sync();
    }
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

}  // namespace orvane::platform::linux
