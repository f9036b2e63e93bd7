// The windows users type into beyond a plain GTK entry: input methods
// switched on (whose composition would rewrite typed keys), editors whose
// Control+V is no paste, Qt, a second layout group, a keymap without a spare
// keycode, and a shell that must never run a dictated line. In each the
// typed and pasted texts arrive exactly, and both selections are the user's
// again afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/text_input_x11.hpp"
#include "platform/linux/window_ping_x11.hpp"
#include "platform/linux/x11_worker.hpp"
#include "support/input_method.hpp"
#include "support/sync_await.hpp"
#include "support/terminal_target.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "support/keyboard_layout.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::X11TextInput;
using orvane::testing::BrowserTarget;
using orvane::testing::ClipboardOwner;
using orvane::testing::EditorTarget;
using orvane::testing::InputMethod;
using orvane::testing::lock_group;
using orvane::testing::locked_group_now;
using orvane::testing::read_clipboard_text;
using orvane::testing::read_primary_text;
using orvane::testing::set_layout;
using orvane::testing::ShellTarget;
using orvane::testing::shown_bytes;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

// What a row reads back of its window.
struct Window {
    std::function<bool(const std::string&)> wait_for;
    std::function<std::string()> got;
};

template <class Target>
Window window_of(Target& target) {
    return {[&target](const std::string& expected) { return target.wait_for_text(expected, 10s); },
            [&target] { return std::string(target.text()); }};
}

// Typed "ok好" and "ok." (or pasted, where typing would not insert them
// exactly), then a pasted text; the user's clipboard and highlight stay theirs.
void texts_arrive_exactly(X11TextInput& input, const Window& window) {
    ClipboardOwner clip({"--text", "the user's clip"});
    ClipboardOwner highlight({"--primary", "--text", "the user's highlight"});
    std::string expected;
    for (const std::string text : {"ok好", "ok.", "你好世界 hello world 12345"}) {
        SCOPED_TRACE(text);
        expected += text;
        EXPECT_TRUE(input.insert_text(text));
        EXPECT_TRUE(window.wait_for(expected)) << "got: " << shown_bytes(window.got());
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
        EXPECT_TRUE(orvane::testing::eventually(
            [] { return read_primary_text() == "the user's highlight"; }, 10s));
    }
}

// Proof that the row's input method is really on: keys typed as the user's
// own are composed ("ni" and a space become a Chinese character).
template <class Target>
void expect_composed(Target& target) {
    std::system("xdotool key n i space");
    EXPECT_TRUE(orvane::testing::eventually(
        [&] {
            target.wait_for_text("\x01", 100ms);  // reads what has come
            return !target.text().empty() && target.text() != "ni ";
        },
        10s))
        << "got: " << shown_bytes(target.text());
    target.clear();
}

struct ImRow {
    InputMethod::Kind kind;
    TextTarget::Toolkit toolkit;
    const char* name;
};

class UnderAnInputMethod : public ::testing::TestWithParam<ImRow> {};

TEST_P(UnderAnInputMethod, TextsArePastedNotComposed) {
    const ImRow& row = GetParam();
    InputMethod im(row.kind);
    TextTarget target(row.toolkit);
    im.switch_on();
    expect_composed(target);
    X11TextInput input;
    texts_arrive_exactly(input, window_of(target));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnderAnInputMethod,
    ::testing::Values(ImRow{InputMethod::Kind::Fcitx5, TextTarget::Toolkit::Gtk3, "Fcitx5Gtk3"},
                      ImRow{InputMethod::Kind::Fcitx5, TextTarget::Toolkit::Qt5, "Fcitx5Qt5"},
                      ImRow{InputMethod::Kind::Ibus, TextTarget::Toolkit::Gtk3, "IbusGtk3"},
                      ImRow{InputMethod::Kind::Ibus, TextTarget::Toolkit::Qt5, "IbusQt5"}),
    [](const ::testing::TestParamInfo<ImRow>& info) { return std::string(info.param.name); });

TEST(OtherWindows, Qt5) {
    TextTarget target(TextTarget::Toolkit::Qt5);
    X11TextInput input;
    texts_arrive_exactly(input, window_of(target));
}

// Typing waits after a keymap change for the window's answer to a ping; Qt 5
// sends it to the root window's structure listeners, not its substructure
// ones, and a ping that missed it waited out its bound before every typed
// text.
TEST(OtherWindows, Qt5AndGtkAnswerThePing) {
    auto worker = orvane::platform::linux::X11Worker::open({.name = "ping"});
    ASSERT_TRUE(worker);
    worker.value()->start({});
    for (const TextTarget::Toolkit toolkit :
         {TextTarget::Toolkit::Qt5, TextTarget::Toolkit::Gtk3}) {
        TextTarget target(toolkit);
        orvane::platform::linux::X11Worker& w = *worker.value();
        const unsigned long window = target.window();
        EXPECT_TRUE(
            w.call<bool>(
                 [&w, window] { return orvane::platform::linux::ping_window(w, window, 5s); }, 10s)
                .value_or(false))
            << (toolkit == TextTarget::Toolkit::Qt5 ? "Qt 5" : "GTK 3");
    }
}

TEST(OtherWindows, EmacsPastesWithShiftInsert) {
    EditorTarget emacs(EditorTarget::Kind::Emacs);
    X11TextInput input;
    texts_arrive_exactly(input, window_of(emacs));
}

TEST(OtherWindows, GvimInInsertModePastesWithShiftInsert) {
    EditorTarget gvim(EditorTarget::Kind::Gvim);
    X11TextInput input;
    texts_arrive_exactly(input, window_of(gvim));
}

TEST(OtherWindows, UsInternational) {
    set_layout("us -variant intl");
    TextTarget target;
    X11TextInput input;
    texts_arrive_exactly(input, window_of(target));
    set_layout("us");
}

// Chromium reads Control plus a borrowed keycode as Control plus an unknown
// key: the chord goes on the layout's own V key, in whichever group it has v.
TEST(OtherWindows, ChromiumWithTheSecondGroupActive) {
    set_layout("-layout us,ru");
    lock_group(1);
    ASSERT_EQ(locked_group_now(), 1u);
    BrowserTarget browser;
    X11TextInput input;
    texts_arrive_exactly(input, window_of(browser));
    EXPECT_EQ(locked_group_now(), 1u);
    set_layout("us");
}

// No group has v: the chord goes on a borrowed keycode carrying v, which GTK
// reads as Control+V and Chromium as Control plus the key's position.
TEST(OtherWindows, RussianAloneWithNoVAnywhere) {
    set_layout("ru");
    {
        TextTarget target;
        X11TextInput input;
        texts_arrive_exactly(input, window_of(target));
    }
    {
        BrowserTarget browser;
        X11TextInput input;
        texts_arrive_exactly(input, window_of(browser));
    }
    set_layout("us");
}

// Every keycode given a keysym: typing has no keycode to borrow, and pastes.
TEST(OtherWindows, FullKeymapPastesWhatItCannotType) {
    Display* display = XOpenDisplay(nullptr);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<int> filled;
    for (int k = 0; k <= max - min; ++k) {
        bool none = true;
        for (int l = 0; l < per; ++l) none = none && map[k * per + l] == NoSymbol;
        if (none) filled.push_back(min + k);
    }
    XFree(map);
    XCloseDisplay(display);
    ASSERT_FALSE(filled.empty());
    std::string fill = "xmodmap";
    std::string empty = "xmodmap";
    for (const int keycode : filled) {
        fill += " -e 'keycode " + std::to_string(keycode) + " = F35'";
        empty += " -e 'keycode " + std::to_string(keycode) + " = '";
    }
    ASSERT_EQ(std::system(fill.c_str()), 0);
    {
        TextTarget target;
        X11TextInput input;
        texts_arrive_exactly(input, window_of(target));
        target.clear();
        EXPECT_TRUE(input.insert_text("é"));
        EXPECT_TRUE(target.wait_for_text("é")) << "got: " << shown_bytes(target.text());
    }
    EXPECT_EQ(std::system(empty.c_str()), 0);
}

// A short answer ending in a line break is pasted, never typed as Return:
// bash's bracketed paste leaves it on the command line, and nothing runs.
TEST(OtherWindows, ALineBreakNeverRunsAShellCommand) {
    ShellTarget shell;
    X11TextInput input;
    const std::string ran_before = shell.commands_run();
    EXPECT_TRUE(input.insert_text("id\n"));
    const auto line = shell.wait_for_command_line(15s);
    EXPECT_TRUE(line && !line->empty());
    EXPECT_EQ(line.value_or("(no answer)").substr(0, 2), "id") << shown_bytes(line.value_or(""));
    const std::string ran = shell.commands_run().substr(ran_before.size());
    EXPECT_EQ(ran.find("id\n"), std::string::npos) << ran;
    EXPECT_EQ(ran.rfind("id", 0), std::string::npos) << ran;
}

}  // namespace
