// Answers go exactly into the windows users type into beyond a plain GTK
// entry: a Qt window under an input method switched on (four answers, then a
// plain dictation into the GTK entry), xterm running bash (an answer ending
// in a line break stands on the command line and runs nothing), Emacs and
// gvim in insert mode. The user's clipboard is theirs again afterwards.
#include <functional>
#include <memory>

#include "answering.hpp"
#include "support/input_method.hpp"
#include "support/terminal_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::ClipboardOwner;
using orvane::testing::EditorTarget;
using orvane::testing::InputMethod;
using orvane::testing::ShellTarget;
using orvane::testing::shown_bytes;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

const std::string kUsersClip = "the user's own clip";
const std::string kNext = "再来一次 again";

class DictationOtherWindows : public AnsweredDictation {
  protected:
    std::size_t done_ = 0;
    bool recorded() {
        ++done_;
        return orvane::testing::eventually([&] { return history_size() == done_; }, 10s);
    }
    // A plain dictation into a GTK entry of its own, after the row.
    void next_into_gtk() {
        TextTarget gtk;
        ASSERT_NO_FATAL_FAILURE(dictate(kNext));
        EXPECT_TRUE(gtk.wait_for_text(kNext, 15s)) << "got: " << shown_bytes(gtk.text());
        ASSERT_TRUE(recorded());
        EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
    }
};

TEST_F(DictationOtherWindows, QtUnderFcitx5FourAnswersThenTheGtkEntry) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    ClipboardOwner owner({"--text", kUsersClip});
    {
        InputMethod im(InputMethod::Kind::Fcitx5);
        TextTarget qt(TextTarget::Toolkit::Qt5);
        im.switch_on();
        std::string expected;
        for (const std::string answer : {"ok好", "ok.", "你好世界 hello world 12345", "hello"}) {
            SCOPED_TRACE(answer);
            expected += answer;
            ASSERT_NO_FATAL_FAILURE(dictate(answer));
            EXPECT_TRUE(qt.wait_for_text(expected, 15s)) << "got: " << shown_bytes(qt.text());
            ASSERT_TRUE(recorded());
            EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
        }
        // Still on the display: the GTK entry, without its module, next.
        next_into_gtk();
    }
    next_into_gtk();
}

TEST_F(DictationOtherWindows, ALineBreakInBashRunsNothing) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    ClipboardOwner owner({"--text", kUsersClip});
    {
        ShellTarget shell;
        const std::string ran_before = shell.commands_run();
        ASSERT_NO_FATAL_FAILURE(dictate("id\n"));
        ASSERT_TRUE(recorded());
        const auto line = shell.wait_for_command_line(15s);
        EXPECT_TRUE(line && !line->empty());
        EXPECT_EQ(line.value_or("").substr(0, 2), "id") << shown_bytes(line.value_or(""));
        const std::string ran = shell.commands_run().substr(ran_before.size());
        EXPECT_EQ(ran.rfind("id", 0), std::string::npos) << ran;
        EXPECT_EQ(ran.find("\nid\n"), std::string::npos) << ran;
        EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
    }
    next_into_gtk();
}

TEST_F(DictationOtherWindows, EmacsAndGvimGetTheirTexts) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    ClipboardOwner owner({"--text", kUsersClip});
    for (const EditorTarget::Kind kind : {EditorTarget::Kind::Emacs, EditorTarget::Kind::Gvim}) {
        SCOPED_TRACE(kind == EditorTarget::Kind::Emacs ? "Emacs" : "gvim");
        {
            EditorTarget editor(kind);
            std::string expected;
            for (const std::string answer : {"ok好", "你好世界 hello world 12345"}) {
                expected += answer;
                ASSERT_NO_FATAL_FAILURE(dictate(answer));
                EXPECT_TRUE(editor.wait_for_text(expected, 15s))
                    << "got: " << shown_bytes(editor.text());
                ASSERT_TRUE(recorded());
                EXPECT_TRUE(orvane::testing::wait_for_clipboard(kUsersClip));
            }
        }
        next_into_gtk();
    }
}

}  // namespace
