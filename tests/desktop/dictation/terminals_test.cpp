// Answers go into every kind of window, typed and pasted, exactly and once:
// xterm (UTF-8) and a VTE terminal, whose shells read the terminal raw so
// that a stray Control+V would land as the byte 0x16, the GTK entry, and a
// Chromium text area (which fetches a paste's text twice, and reads keys with
// the keymap it had before a change until it has heard of it). Each is
// followed by a plain dictation that succeeds, and the user's clipboard is
// theirs again afterwards.
#include <functional>
#include <memory>

#include "answering.hpp"
#include "support/terminal_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::BrowserTarget;
using orvane::testing::ClipboardOwner;
using orvane::testing::shown_bytes;
using orvane::testing::TerminalTarget;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

const std::string kUsersClip = "the user's own clip";
const std::string kPasted = "你好世界 hello world";  // 24 bytes: pasted
const std::string kTyped = "ok好";                   // 5 bytes: typed
const std::string kNext = "再来一次 again";

struct Window {
    std::shared_ptr<void> program;
    std::function<bool(const std::string&)> wait_for;
    std::function<std::string()> got;
};

Window terminal(TerminalTarget::Kind kind) {
    auto t = std::make_shared<TerminalTarget>(kind);
    return {t, [t](const std::string& e) { return t->wait_for_bytes(e, 15s); },
            [t] { return t->bytes(); }};
}

template <class Target>
Window text_window() {
    auto t = std::make_shared<Target>();
    return {t, [t](const std::string& e) { return t->wait_for_text(e, 15s); },
            [t] { return t->text(); }};
}

struct Kind {
    const char* name;
    std::function<Window()> open;
};

TEST_F(AnsweredDictation, AnswersArriveExactlyInTerminalsGtkAndChromiumThenTheNextSucceeds) {
    const Kind kinds[] = {
        {"xterm", [] { return terminal(TerminalTarget::Kind::Xterm); }},
        {"xfce4-terminal", [] { return terminal(TerminalTarget::Kind::Vte); }},
        {"GTK entry", [] { return text_window<TextTarget>(); }},
        {"Chromium text area", [] { return text_window<BrowserTarget>(); }},
    };
    ASSERT_NO_FATAL_FAILURE(start_silent());
    std::size_t done = 0;
    auto recorded = [&] {
        ++done;
        return orvane::testing::eventually([&] { return history_size() == done; }, 10s);
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ClipboardOwner owner({"--text", kUsersClip});
        Window window = kind.open();
        std::string expected = kPasted;
        ASSERT_NO_FATAL_FAILURE(dictate(kPasted));
        EXPECT_TRUE(window.wait_for(expected)) << "got: " << shown_bytes(window.got());
        ASSERT_TRUE(recorded());
        EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
        expected += kTyped;
        ASSERT_NO_FATAL_FAILURE(dictate(kTyped));
        EXPECT_TRUE(window.wait_for(expected)) << "got: " << shown_bytes(window.got());
        ASSERT_TRUE(recorded());
        // The plain dictation after it.
        expected += kNext;
        ASSERT_NO_FATAL_FAILURE(dictate(kNext));
        EXPECT_TRUE(window.wait_for(expected)) << "got: " << shown_bytes(window.got());
        ASSERT_TRUE(recorded());
        EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
    }
}

}  // namespace
