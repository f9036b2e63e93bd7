// The X11 global shortcut against a real X server (the suite's own Xvfb with
// a window manager): key events are synthesised with XTest, as a keyboard
// would send them, and a second connection plays the other program.
#include "platform/linux/global_shortcut_x11.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/services/shortcut_binding.hpp"
#include "platform/headless/app_headless.hpp"

// X11 last: its macros (None, Bool, Status...) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvane::platform::linux {
namespace {

using namespace std::chrono_literals;

// The edges the service delivered, as "Pressed Control+Space".
class Edges {
  public:
    void add(const Shortcut& shortcut, ShortcutState state) {
        std::lock_guard lock(mutex_);
        list_.push_back(std::string(shortcut_state_name(state)) + " " + shortcut.text());
        changed_.notify_all();
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return list_.size() >= count; });
    }
    std::vector<std::string> list() {
        std::lock_guard lock(mutex_);
        return list_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        list_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> list_;
};

// A client connection of the test: the keyboard (XTest) and, where a test
// needs one, the other program.
struct Client {
    Display* display = XOpenDisplay(nullptr);
    ~Client() {
        if (display) XCloseDisplay(display);
    }
    KeyCode code(KeySym sym) const { return XKeysymToKeycode(display, sym); }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, code(sym), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void tap(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) key(k, true);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) key(*k, false);
    }
    unsigned lock_state() {
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }
};

const Shortcut control_space = parse_shortcut("Control+Space").value();

class X11Shortcut : public ::testing::Test {
  protected:
    Client keyboard;
    std::unique_ptr<X11GlobalShortcut> service;
    Edges edges;

    void SetUp() override {
        ASSERT_NE(keyboard.display, nullptr) << "no X display";
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(keyboard.display, &event, &error, &major, &minor));
        service = std::make_unique<X11GlobalShortcut>();
        ASSERT_TRUE(service->available()) << service->unavailable_reason();
        service->set_handler([this](const Shortcut& s, ShortcutState st) { edges.add(s, st); });
    }
    void TearDown() override { service.reset(); }

    // Two requests through the shortcut thread: the first reads everything
    // the server has sent so far, the second is taken up only after those
    // events were handled. Afterwards no edge of earlier key events is pending.
    void settle() {
        const Shortcut marker = parse_shortcut("Control+Alt+Shift+F5").value();
        ASSERT_TRUE(service->register_shortcut(marker).ok());
        ASSERT_TRUE(service->unregister_shortcut(marker).ok());
    }
};

TEST_F(X11Shortcut, PressAndReleaseGiveOneEdgeEach) {
    ASSERT_TRUE(service->register_shortcut(control_space).ok());
    EXPECT_TRUE(service->is_registered(control_space));
    EXPECT_TRUE(service->detectable_auto_repeat());

    keyboard.tap({XK_Control_L, XK_space});
    ASSERT_TRUE(edges.wait_for(2));
    settle();
    EXPECT_EQ(edges.list(),
              (std::vector<std::string>{"Pressed Control+Space", "Released Control+Space"}));

    // Letting go of Control first: the release still comes with the space key.
    edges.clear();
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    keyboard.key(XK_Control_L, false);
    keyboard.key(XK_space, false);
    ASSERT_TRUE(edges.wait_for(2));
    settle();
    EXPECT_EQ(edges.list(),
              (std::vector<std::string>{"Pressed Control+Space", "Released Control+Space"}));

    // Other combinations of the same key are not the shortcut.
    edges.clear();
    keyboard.tap({XK_space});
    keyboard.tap({XK_Shift_L, XK_space});
    keyboard.tap({XK_Control_L, XK_Shift_L, XK_space});
    settle();
    EXPECT_TRUE(edges.list().empty());
}

// A small window of the test, mapped and focused, that counts the presses of
// one key it receives.
class ControlWindow {
  public:
    explicit ControlWindow(Display* display) : display_(display) {
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 10, 10, 200, 100, 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        wait_for(MapNotify);
        // The window manager may still be framing the window: a focus request
        // before it is viewable is refused, so ask until the focus is there.
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!focused() && std::chrono::steady_clock::now() < end) {
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            XSync(display_, False);
            if (!focused()) std::this_thread::sleep_for(10ms);
        }
        XSetErrorHandler(previous);
    }
    ~ControlWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    bool focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }
    int presses_of(KeyCode code) {
        XSync(display_, False);
        int count = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress && event.xkey.keycode == code) ++count;
        }
        return count;
    }

  private:
    void wait_for(int type) {
        XEvent event;
        do XNextEvent(display_, &event);
        while (event.type != type);
    }
    Display* display_;
    Window window_;
};

TEST_F(X11Shortcut, HoldingTheShortcutGivesOnePressAndOneRelease) {
    XAutoRepeatOn(keyboard.display);
    XkbSetAutoRepeatRate(keyboard.display, XkbUseCoreKbd, 200, 30);
    XSync(keyboard.display, False);

    // The server repeats a held key: the focused window sees many presses.
    Client viewer;
    ControlWindow window(viewer.display);
    ASSERT_TRUE(window.focused());
    keyboard.key(XK_a, true);
    std::this_thread::sleep_for(700ms);
    keyboard.key(XK_a, false);
    EXPECT_GT(window.presses_of(viewer.code(XK_a)), 3);

    // The same held for two seconds as the shortcut: one press, one release.
    ASSERT_TRUE(service->register_shortcut(control_space).ok());
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    ASSERT_TRUE(edges.wait_for(1));
    std::this_thread::sleep_for(2s);
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);
    ASSERT_TRUE(edges.wait_for(2));
    settle();
    EXPECT_EQ(edges.list(),
              (std::vector<std::string>{"Pressed Control+Space", "Released Control+Space"}));
    // While grabbed, the held space never reached the focused window.
    EXPECT_EQ(window.presses_of(viewer.code(XK_space)), 0);
}

TEST_F(X11Shortcut, CombinationHeldByAnotherProgramIsRefusedWithItsReason) {
    Client other;
    const KeyCode space = other.code(XK_space);
    XGrabKey(other.display, space, ControlMask, DefaultRootWindow(other.display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other.display, False);

    auto app = std::make_shared<headless::HeadlessApp>();
    std::shared_ptr<X11GlobalShortcut> shared(service.get(), [](X11GlobalShortcut*) {});
    app->manage<GlobalShortcut>(shared);
    const auto refused =
        application::services::shortcut_binding::register_global_shortcut(*app, "Control+Space");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("注册快捷键失败: Control+Space is already taken by another "
                                    "program (BadAccess",
                                    0),
              0u)
        << refused.error();
    EXPECT_FALSE(service->is_registered(control_space));

    // The variants that were free were let go again: the other program can
    // take them all, and once it lets go the shortcut registers.
    static int errors;
    errors = 0;
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++errors;
        return 0;
    });
    for (unsigned lock :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(other.display, space, ControlMask | lock, DefaultRootWindow(other.display), False,
                 GrabModeAsync, GrabModeAsync);
    XSync(other.display, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(errors, 0);
    XUngrabKey(other.display, space, AnyModifier, DefaultRootWindow(other.display));
    XSync(other.display, False);
    EXPECT_TRUE(
        application::services::shortcut_binding::register_global_shortcut(*app, "Control+Space")
            .ok());
    keyboard.tap({XK_Control_L, XK_space});
    ASSERT_TRUE(edges.wait_for(2));
}

TEST_F(X11Shortcut, UnregisterReleasesTheGrabsAndRegisteringAgainWorks) {
    ASSERT_TRUE(service->register_shortcut(control_space).ok());
    EXPECT_FALSE(service->register_shortcut(control_space).ok());
    ASSERT_TRUE(service->unregister_shortcut(control_space).ok());
    EXPECT_FALSE(service->is_registered(control_space));
    EXPECT_EQ(service->unregister_shortcut(control_space).error(),
              "Control+Space is not registered");

    keyboard.tap({XK_Control_L, XK_space});
    settle();
    EXPECT_TRUE(edges.list().empty());

    ASSERT_TRUE(service->register_shortcut(control_space).ok());
    keyboard.tap({XK_Control_L, XK_space});
    ASSERT_TRUE(edges.wait_for(2));
    settle();
    EXPECT_EQ(edges.list().size(), 2u);
}

TEST_F(X11Shortcut, LockKeysDoNotStopTheShortcut) {
    const Shortcut shift_bang = parse_shortcut("Shift+!").value();
    ASSERT_TRUE(service->register_shortcut(control_space).ok());
    ASSERT_TRUE(service->register_shortcut(shift_bang).ok());
    struct Locks {
        bool num;
        bool caps;
    };
    for (const Locks locks : {Locks{true, false}, Locks{false, true}, Locks{true, true}}) {
        SCOPED_TRACE(std::to_string(locks.num) + std::to_string(locks.caps));
        if (locks.num) keyboard.tap({XK_Num_Lock});
        if (locks.caps) keyboard.tap({XK_Caps_Lock});
        ASSERT_NE(keyboard.lock_state(), 0u);
        edges.clear();
        keyboard.tap({XK_Control_L, XK_space});
        keyboard.tap({XK_Shift_L, XK_1});
        ASSERT_TRUE(edges.wait_for(4));
        settle();
        EXPECT_EQ(edges.list(),
                  (std::vector<std::string>{"Pressed Control+Space", "Released Control+Space",
                                            "Pressed Shift+!", "Released Shift+!"}));
        if (locks.num) keyboard.tap({XK_Num_Lock});
        if (locks.caps) keyboard.tap({XK_Caps_Lock});
        ASSERT_EQ(keyboard.lock_state(), 0u);
    }
}

TEST(X11ShortcutUnavailable, NoDisplayIsReportedNotFatal) {
    X11GlobalShortcut service(X11GlobalShortcut::Options{":65000", 2000ms});
    EXPECT_FALSE(service.available());
    EXPECT_EQ(service.unavailable_reason(), "cannot open the X display \":65000\"");
    EXPECT_EQ(service.register_shortcut(control_space).error(),
              "cannot open the X display \":65000\"");
}

}  // namespace
}  // namespace orvane::platform::linux
