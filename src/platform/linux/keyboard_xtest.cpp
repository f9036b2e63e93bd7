#include "platform/linux/keyboard_xtest.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

namespace {

constexpr unsigned long kUnicodeKeysymBase = 0x1000000;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// The first keycode whose key sets the Control modifier.
KeyCode control_keycode(Display* display) {
    KeyCode found = 0;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int i = 0; i < modifiers->max_keypermod && !found; ++i) {
            found = modifiers->modifiermap[ControlMapIndex * modifiers->max_keypermod + i];
        }
        XFreeModifiermap(modifiers);
    }
    return found ? found : XKeysymToKeycode(display, XK_Control_L);
}

// The keycode that gives `keysym` unshifted in the layout group in use now;
// 0 when that group has no such key. The map is fetched fresh: the layout may
// have changed since the last call.
KeyCode keycode_in_current_group(Display* display, KeySym keysym) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) state.group = 0;
    XkbDescPtr xkb = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return 0;
    KeyCode found = 0;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code && !found; ++keycode) {
        const int groups = XkbKeyNumGroups(xkb, keycode);
        if (groups == 0) continue;
        const int group = state.group < groups ? state.group : 0;
        if (XkbKeySymEntry(xkb, keycode, 0, group) == keysym) found = static_cast<KeyCode>(keycode);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

// Every client hears of each keymap change; this connection reads no events,
// so they are dropped before they pile up.
void discard_events(Display* display) { XSync(display, True); }

void map_keycode(Display* display, unsigned char keycode, KeySym keysym) {
    // The same keysym on both levels: a held Shift changes nothing.
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, keycode, 2, symbols, 1);
}

void tap(Display* display, unsigned char keycode) {
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
}

}  // namespace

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

std::unique_ptr<XTestKeyboard> XTestKeyboard::open(std::chrono::milliseconds settle) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    XErrorScope::adopt(display);
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(display, settle));
}

XTestKeyboard::XTestKeyboard(Display* display, std::chrono::milliseconds settle)
    : display_(display), settle_(settle), restorer_([this] { run_restorer(); }) {}

XTestKeyboard::~XTestKeyboard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    restorer_.join();
    // Keys typed a moment ago may still be unread; mapping them back now is
    // still better than leaving our keysyms in the user's keymap.
    restore_now();
    XErrorScope::forget(display_);
    XCloseDisplay(display_);
}

std::vector<unsigned char> XTestKeyboard::spare_keycodes() {
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display_, &min_keycode, &max_keycode);
    int per_keycode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode),
                                      max_keycode - min_keycode + 1, &per_keycode);
    std::vector<unsigned char> spare;
    if (!map) return spare;
    // From the top: the highest keycodes are the least likely to exist on a
    // physical keyboard.
    for (int keycode = max_keycode; keycode >= min_keycode; --keycode) {
        bool empty = true;
        for (int level = 0; level < per_keycode && empty; ++level) {
            empty = map[(keycode - min_keycode) * per_keycode + level] == NoSymbol;
        }
        if (empty) spare.push_back(static_cast<unsigned char>(keycode));
    }
    XFree(map);
    return spare;
}

bool XTestKeyboard::type_keysyms(const std::vector<unsigned long>& keysyms) {
    std::unique_lock lock(mutex_);
    if (keysyms.empty()) return true;
    // An earlier text's keycodes go back first: a target still refreshing
    // its keymap for that text could otherwise lose this one's keys.
    finish_restore(lock);
    const std::vector<unsigned char> spare = spare_keycodes();
    if (spare.empty()) return false;
    XErrorScope scope(display_);
    std::vector<unsigned char> used;
    for (const unsigned long keysym : keysyms) {
        if (used.size() == spare.size()) {
            // Every spare keycode carries a character the target may not have
            // read yet: let it catch up before the keycodes are reused.
            XSync(display_, False);
            std::this_thread::sleep_for(settle_);
            mapped_.insert(mapped_.end(), used.begin(), used.end());
            restore_now();
            used.clear();
        }
        const unsigned char keycode = spare[used.size()];
        used.push_back(keycode);
        map_keycode(display_, keycode, keysym);
        tap(display_, keycode);
    }
    const bool ok = scope.sync() == Success;
    schedule_restore(std::move(used));
    discard_events(display_);
    return ok;
}

bool XTestKeyboard::press_paste_chord() {
    std::lock_guard lock(mutex_);
    XErrorScope scope(display_);
    const KeyCode control = control_keycode(display_);
    if (!control) return false;
    KeyCode v = keycode_in_current_group(display_, XK_v);
    std::vector<unsigned char> used;
    if (!v) {
        const std::vector<unsigned char> spare = spare_keycodes();
        if (spare.empty()) return false;
        v = spare.front();
        used.push_back(v);
        map_keycode(display_, v, XK_v);
    }
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    tap(display_, v);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    const bool ok = scope.sync() == Success;
    schedule_restore(std::move(used));
    discard_events(display_);
    return ok;
}

unsigned long XTestKeyboard::focused_window() {
    std::lock_guard lock(mutex_);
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

void XTestKeyboard::finish_restore(std::unique_lock<std::mutex>& lock) {
    if (mapped_.empty()) return;
    changed_.wait_until(lock, restore_at_, [this] { return mapped_.empty(); });
    restore_now();
}

void XTestKeyboard::restore_now() {
    if (mapped_.empty()) return;
    XErrorScope scope(display_);
    for (const unsigned char keycode : mapped_) map_keycode(display_, keycode, NoSymbol);
    scope.sync();
    mapped_.clear();
    discard_events(display_);
}

void XTestKeyboard::schedule_restore(std::vector<unsigned char> keycodes) {
    if (keycodes.empty()) return;
    mapped_.insert(mapped_.end(), keycodes.begin(), keycodes.end());
    restore_at_ = std::chrono::steady_clock::now() + settle_;
    changed_.notify_all();
}

void XTestKeyboard::run_restorer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (mapped_.empty()) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, restore_at_) == std::cv_status::timeout) restore_now();
    }
}

}  // namespace orvane::platform::linux
