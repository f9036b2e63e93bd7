/*
 * Grabs key combinations on the root window and turns raw key events into one Pressed and one
 * Released for a hold. The constructor opens a worker with its own display connection, reads the
 * modifier layout and then starts the worker's thread. Registering and unregistering go through
 * submit, which runs grab or ungrab on that thread and waits for the result. Key events arrive
 * there too and are looked up in grabs, while ids mirrors its keys under a mutex for
 * is_registered. If opening fails, worker stays null and requests return the stored reason.
 */
#include "platform/linux/global_shortcut_x11.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/logging/logging.hpp"
#include "platform/linux/x11_error_trap.hpp"
#include "platform/linux/x11_worker.hpp"

// X11 last: its macros (None, Bool, Status...) would clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orvane::platform::linux {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::global_shortcut");
    return logger;
}

KeySym named_keysym(NamedKey key) {
    const auto index = static_cast<unsigned>(key);
    // Takes F1 to F24 as the first NamedKey values, counted from zero, because their keysyms are
    // consecutive too: index 4 gives XK_F1 + 4, which is XK_F5.
    if (index <= static_cast<unsigned>(NamedKey::F24)) return XK_F1 + index;
    switch (key) {
        case NamedKey::Space:
            return XK_space;
        case NamedKey::Enter:
            return XK_Return;
        case NamedKey::Tab:
            return XK_Tab;
        case NamedKey::Escape:
            return XK_Escape;
        case NamedKey::Backspace:
            return XK_BackSpace;
        case NamedKey::Delete:
            return XK_Delete;
        case NamedKey::Insert:
            return XK_Insert;
        case NamedKey::Home:
            return XK_Home;
        case NamedKey::End:
            return XK_End;
        case NamedKey::PageUp:
            return XK_Prior;
        case NamedKey::PageDown:
            return XK_Next;
        case NamedKey::ArrowUp:
            return XK_Up;
        case NamedKey::ArrowDown:
            return XK_Down;
        case NamedKey::ArrowLeft:
            return XK_Left;
        case NamedKey::ArrowRight:
            return XK_Right;
        default:
            // grab turns NoSymbol into key code 0 and fails before it sends any grab.
            return NoSymbol;
    }
}

// Latin-1 characters are their own keysyms; every other character has the
// Unicode keysym of its code point.
KeySym character_keysym(char32_t c) {
    if (c < 0x100) return static_cast<KeySym>(c);
    // The euro sign, U+20AC, becomes 0x10020AC.
    return 0x1000000 + static_cast<KeySym>(c);
}

// Which modifier bit carries each role on this server (NumLock is usually
// Mod2, but the keymap decides).
struct ModifierMasks {
    // These defaults stay in force for a role whose key is not found in the modifier map, or when
    // the map cannot be read.
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = Mod2Mask;
    // Zero means that no modifier carries Scroll Lock; lock_variants then leaves it out.
    unsigned scroll_lock = 0;

    unsigned locks() const { return LockMask | num_lock | scroll_lock; }
};

// Finds each role by the keysyms of the keys bound to a modifier, since the server's map lists
// only key codes.
ModifierMasks read_modifier_masks(Display* display) {
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return masks;
    bool alt = false, super = false, num = false;
    // The bit follows from the row: row 3 gives 1 << 3, which is Mod1Mask. Shift, Lock and Control
    // have fixed meanings and are skipped.
    for (int modifier = 3; modifier < 8; ++modifier) {  // Mod1..Mod5
        const unsigned bit = 1u << modifier;
        for (int i = 0; i < map->max_keypermod; ++i) {
            // The map is one flat array with max_keypermod entries per modifier, unused ones being
            // 0. With 4 per modifier, Mod4 (row 6) starts at entry 24.
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0) continue;
            const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
            // The flags make the first matching modifier win for Alt, Super and Num Lock.
            if ((sym == XK_Alt_L || sym == XK_Alt_R) && !alt) masks.alt = bit, alt = true;
            if ((sym == XK_Super_L || sym == XK_Super_R) && !super) masks.super = bit, super = true;
            if (sym == XK_Num_Lock && !num) masks.num_lock = bit, num = true;
            if (sym == XK_Scroll_Lock) masks.scroll_lock = bit;
        }
    }
    XFreeModifiermap(map);
    return masks;
}

// Every combination of the lock bits, each one grabbed: a grab matches the
// modifier state exactly, and CapsLock or NumLock must not stop the shortcut.
std::vector<unsigned> lock_variants(const ModifierMasks& masks) {
    std::vector<unsigned> bits;
    // An absent lock (0) or two locks on one bit would only produce the same masks twice.
    for (unsigned bit : {static_cast<unsigned>(LockMask), masks.num_lock, masks.scroll_lock})
        if (bit && std::find(bits.begin(), bits.end(), bit) == bits.end()) bits.push_back(bit);
    std::vector<unsigned> variants;
    // Each bit of subset says whether one lock is included. With Lock (2) and Mod2 (16) the masks
    // are 0, 2, 16 and 18.
    for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
        unsigned mask = 0;
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (subset & (1u << i)) mask |= bits[i];
        variants.push_back(mask);
    }
    return variants;
}

// What one registration grabbed: the key code and each modifier mask.
struct Grab {
    Shortcut shortcut;
    KeyCode code = 0;
    // Without the lock bits, so that on_event can compare it with a state stripped of them.
    unsigned modifiers = 0;
    std::vector<unsigned> masks;
    // True from the delivered press until the release; it tells a repeat from a new press.
    bool held = false;
};

}  // namespace

struct X11GlobalShortcut::Impl {
    Options options;
    std::unique_ptr<X11Worker> worker;
    // Belongs to the worker and must not be used once the worker is gone.
    Display* display = nullptr;
    Window root = 0;
    std::string unavailable;
    bool detectable_repeat = false;
    ModifierMasks masks;
    X11GlobalShortcut* owner = nullptr;

    // Touched only on the worker thread.
    std::map<std::uint32_t, Grab> grabs;
    // The registered ids, for readers on other threads.
    mutable std::mutex ids_mutex;
    std::set<std::uint32_t> ids;

    // All direct use of the connection here comes before the worker starts, as its thread takes
    // over afterwards.
    void open() {
        auto opened = X11Worker::open({.display_name = options.display_name, .name = "shortcut"});
        if (!opened) {
            unavailable = opened.error();
            return;
        }
        worker = std::move(opened).value();
        display = worker->display();
        root = DefaultRootWindow(display);
        int supported = 0;
        // Without this mode a held key sends a release before each repeated press, and on_event
        // would deliver those as separate presses and releases.
        XkbSetDetectableAutoRepeat(display, True, &supported);
        detectable_repeat = supported != 0;
        if (!detectable_repeat)
            log()->warn("The X server cannot report held keys without repeated releases");
        masks = read_modifier_masks(display);
        XSelectInput(display, root, 0);
        // The worker's thread is the only user of the connection from here on.
        worker->start({.on_event = [this](XEvent& event) { on_event(event); },
                       .on_turn = {},
                       .on_stop = [this] { ungrab_all(); }});
    }

    // Runs on the worker's thread. Either every lock variant is grabbed and the shortcut recorded,
    // or nothing is kept.
    core::Result<void> grab(const Shortcut& shortcut) {
        if (grabs.count(shortcut.id()))
            return core::fail(fmt::format("{} is already registered", shortcut.text()));
        const KeySym sym = shortcut.key.named ? named_keysym(shortcut.key.name)
                                              : character_keysym(shortcut.key.character);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0)
            return core::fail(
                fmt::format("no key of the current keyboard layout gives {}", shortcut.text()));
        Grab grab{shortcut, code, 0, lock_variants(masks), false};
        if (shortcut.modifiers & ModControl) grab.modifiers |= ControlMask;
        if (shortcut.modifiers & ModShift) grab.modifiers |= ShiftMask;
        if (shortcut.modifiers & ModAlt) grab.modifiers |= masks.alt;
        if (shortcut.modifiers & ModSuper) grab.modifiers |= masks.super;

        // XGrabKey does not wait for the server, so a refusal comes later as an X error. One trap
        // covers the whole series: a single refused variant fails the registration.
        X11ErrorTrap trap(display);
        for (unsigned lock : grab.masks)
            XGrabKey(display, code, grab.modifiers | lock, root, False, GrabModeAsync,
                     GrabModeAsync);
        if (trap.finish() != 0) {
            // Ungrabbing touches only this client's grabs, so the variants that
            // another program holds stay its own.
            for (unsigned lock : grab.masks) XUngrabKey(display, code, grab.modifiers | lock, root);
            XSync(display, False);
            if (trap.error_text().rfind("BadAccess", 0) == 0)
                return core::fail(fmt::format("{} is already taken by another program ({})",
                                              shortcut.text(), trap.error_text()));
            return core::fail(fmt::format("the X server refused to grab {} ({})", shortcut.text(),
                                          trap.error_text()));
        }
        grabs.emplace(shortcut.id(), std::move(grab));
        // Locked only for the copy of the id, so is_registered never waits for the server's
        // answers above.
        std::lock_guard lock(ids_mutex);
        ids.insert(shortcut.id());
        return {};
    }

    core::Result<void> ungrab(const Shortcut& shortcut) {
        const auto found = grabs.find(shortcut.id());
        if (found == grabs.end())
            return core::fail(fmt::format("{} is not registered", shortcut.text()));
        ungrab_keys(found->second);
        // Waits until the server has handled the releases, so the keys are free when the caller
        // gets the result.
        XSync(display, False);
        grabs.erase(found);
        std::lock_guard lock(ids_mutex);
        ids.erase(shortcut.id());
        return {};
    }

    void ungrab_keys(const Grab& grab) {
        for (unsigned lock : grab.masks)
            XUngrabKey(display, grab.code, grab.modifiers | lock, root);
    }

    void on_event(XEvent& event) {
        if (event.type == MappingNotify) {
            // Renews Xlib's cached keymap, so later registrations look up key codes in the new
            // layout.
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const XKeyEvent& key = event.xkey;
        const bool press = event.type == KeyPress;
        // The key of a held combination: its repeats are dropped, and letting
        // go of it (whatever modifiers are still down) is the release.
        for (auto& [id, grab] : grabs) {
            if (grab.code != key.keycode || !grab.held) continue;
            if (press) return;
            grab.held = false;
            owner->deliver(grab.shortcut, ShortcutState::Released);
            return;
        }
        if (!press) return;
        // Control+Alt with Num Lock on Mod2 arrives as 4 + 8 + 16 = 28; without the lock bits it
        // is 12, the stored value.
        const unsigned state = key.state & ~masks.locks();
        for (auto& [id, grab] : grabs) {
            if (grab.code != key.keycode || grab.modifiers != state) continue;
            grab.held = true;
            // Nothing touches the entry after this call: a handler may unregister the shortcut at
            // once, which erases it from the map being walked.
            owner->deliver(grab.shortcut, ShortcutState::Pressed);
            return;
        }
    }

    void ungrab_all() {
        for (const auto& [id, grab] : grabs) ungrab_keys(grab);
        grabs.clear();
        std::lock_guard lock(ids_mutex);
        ids.clear();
    }

    core::Result<void> submit(bool do_register, const Shortcut& shortcut) {
        if (!worker) return core::fail(unavailable);
        // From the press/release handler the job runs at once: the thread
        // cannot wait for itself.
        auto done = worker->call<core::Result<void>>(
            [this, do_register, shortcut] {
                // The job holds its own copy of the shortcut and does not depend on the caller's
                // reference.
                return do_register ? grab(shortcut) : ungrab(shortcut);
            },
            options.request_timeout);
        // An empty done means no answer in time; otherwise it holds the job's own success or
        // failure.
        if (done) return std::move(*done);
        return core::fail(fmt::format("the shortcut thread did not answer within {} ms",
                                      options.request_timeout.count()));
    }
};

X11GlobalShortcut::X11GlobalShortcut(Options options) : impl_(std::make_unique<Impl>()) {
    // Options and owner must be set before open, which reads the display name and starts the
    // thread that delivers through owner.
    impl_->options = std::move(options);
    impl_->owner = this;
    impl_->open();
    if (!impl_->worker) log()->warn("Global shortcuts are unavailable: {}", impl_->unavailable);
}

// The worker goes first: its last turn ungrabs, and its hooks use the rest.
X11GlobalShortcut::~X11GlobalShortcut() {
    if (impl_->worker) impl_->worker->stop();
    // Left to Impl's member order, grabs and ids would be destroyed before the worker, being
    // declared after it.
    impl_->worker.reset();
}

bool X11GlobalShortcut::available() const { return impl_->worker != nullptr; }

std::string X11GlobalShortcut::unavailable_reason() const { return impl_->unavailable; }

core::Result<void> X11GlobalShortcut::register_shortcut(const Shortcut& shortcut) {
    return impl_->submit(true, shortcut);
}

core::Result<void> X11GlobalShortcut::unregister_shortcut(const Shortcut& shortcut) {
    return impl_->submit(false, shortcut);
}

bool X11GlobalShortcut::is_registered(const Shortcut& shortcut) const {
    std::lock_guard lock(impl_->ids_mutex);
    return impl_->ids.count(shortcut.id()) > 0;
}

// Also false when the display could not be opened.
bool X11GlobalShortcut::detectable_auto_repeat() const { return impl_->detectable_repeat; }

}  // namespace orvane::platform::linux
