// Every kind of window gets the text exactly, typed and pasted: terminals
// (which take Control+V as the character 0x16) get Shift+Insert with the text
// in both PRIMARY and CLIPBOARD, and both selections are the user's again
// afterwards; a GTK 3 or GTK 4 entry (and a browser's text area) get
// Control+V.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/linux/text_input_x11.hpp"
#include "support/sync_await.hpp"
#include "support/terminal_target.hpp"
#include "support/text_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::X11TextInput;
using orvane::testing::BrowserTarget;
using orvane::testing::ClipboardOwner;
using orvane::testing::read_clipboard_text;
using orvane::testing::read_primary_text;
using orvane::testing::shown_bytes;
using orvane::testing::TerminalTarget;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

// A window of another program, read back its own way.
struct Opened {
    std::shared_ptr<void> program;
    std::function<bool(const std::string&)> wait_for;
    std::function<std::string()> got;
};

struct Kind {
    const char* name;
    std::function<Opened()> open;
};

template <class Target>
Opened opened(std::shared_ptr<Target> target) {
    Opened o;
    o.program = target;
    o.wait_for = [target](const std::string& expected) {
        if constexpr (std::is_same_v<Target, TerminalTarget>) {
            return target->wait_for_bytes(expected);
        } else {
            return target->wait_for_text(expected);
        }
    };
    o.got = [target] {
        if constexpr (std::is_same_v<Target, TerminalTarget>) {
            return target->bytes();
        } else {
            return target->text();
        }
    };
    return o;
}

const Kind kKinds[] = {
    {"xterm", [] { return opened(std::make_shared<TerminalTarget>(TerminalTarget::Kind::Xterm)); }},
    {"xfce4-terminal",
     [] { return opened(std::make_shared<TerminalTarget>(TerminalTarget::Kind::Vte)); }},
    {"GTK entry", [] { return opened(std::make_shared<TextTarget>()); }},
    {"GTK 4 entry", [] { return opened(std::make_shared<TextTarget>(TextTarget::Toolkit::Gtk4)); }},
};

// 5 bytes, typed; 24 bytes, pasted.
const std::string kTyped = "ok好";
const std::string kPasted = "你好世界 hello world";

TEST(EveryWindow, TypedAndPastedTextArrivesExactlyOnceAndTheSelectionsComeBack) {
    X11TextInput input;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ClipboardOwner clip({"--text", "the user's clip"});
        ClipboardOwner highlight({"--primary", "--text", "the user's highlight"});
        Opened window = kind.open();
        const std::string typed = kTyped;
        EXPECT_TRUE(input.insert_text(kTyped));
        EXPECT_TRUE(window.wait_for(kTyped)) << "got: " << shown_bytes(window.got());
        EXPECT_TRUE(input.insert_text(kPasted));
        EXPECT_TRUE(window.wait_for(typed + kPasted)) << "got: " << shown_bytes(window.got());
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
        EXPECT_EQ(read_primary_text(), "the user's highlight");
        // A second paste: nothing of the first is left to spoil it.
        EXPECT_TRUE(input.insert_text(kPasted));
        EXPECT_TRUE(window.wait_for(typed + kPasted + kPasted))
            << "got: " << shown_bytes(window.got());
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
    }
}

// Chromium fetches the text twice for one Control+V (with a dozen TARGETS
// between) and pastes what the second fetch brings, so the user's text must
// not come back at the first; and it reads a key that follows a keymap change
// with the keymap it had before, so "ab好" after "ok好" (fresh keycodes for a
// and b) lost its "a". The user's clip is owned before Chromium starts, as it
// is on a desktop in use.
TEST(EveryWindow, TextArrivesExactlyInAChromiumTextArea) {
    ClipboardOwner clip({"--text", "the user's clip"});
    BrowserTarget browser;
    X11TextInput input;
    std::string expected;
    for (const std::string& text : {kPasted, std::string("ok好"), std::string("ab好"), kPasted}) {
        expected += text;
        EXPECT_TRUE(input.insert_text(text));
        EXPECT_TRUE(browser.wait_for_text(expected)) << "got: " << shown_bytes(browser.text());
    }
    EXPECT_TRUE(wait_for_clipboard("the user's clip"));
}

TEST(EveryWindow, TerminalPasteWithoutAHighlightLeavesNone) {
    TerminalTarget terminal(TerminalTarget::Kind::Xterm);
    X11TextInput input;
    EXPECT_TRUE(input.insert_text(kPasted));
    EXPECT_TRUE(terminal.wait_for_bytes(kPasted)) << "got: " << shown_bytes(terminal.bytes());
    // The clipboard held no text either: the pasted text stays there, as the
    // paste of a window without a terminal leaves it.
    EXPECT_TRUE(wait_for_clipboard(kPasted));
    EXPECT_TRUE(orvane::testing::eventually([] { return !read_primary_text().has_value(); }, 3s));
}

}  // namespace
