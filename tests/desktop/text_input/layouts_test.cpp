// Typed and pasted texts arrive exactly in a GTK window of another process,
// whatever the keyboard layout, and a paste leaves the user's clipboard text
// as it found it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/text_input_x11.hpp"
#include "support/keyboard_layout.hpp"
#include "support/text_target.hpp"

namespace {

using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardOwner;
using orvane::testing::set_layout;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

TEST(TextInsertion, ArrivesExactlyUnderEveryLayout) {
    const char* layouts[] = {"us", "de", "fr", "ru"};
    // Under 6 bytes typed; "你好" (6 bytes) and the long text pasted.
    const std::string texts[] = {"é", "你", "👍", "你好", "你好世界 hello world"};
    X11TextInput input;
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        set_layout(layout);
        TextTarget target;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            target.clear();
            const bool pasted = text.size() >= 6;
            const std::string previous = std::string("kept by ") + layout;
            std::optional<ClipboardOwner> owner;
            if (pasted) owner.emplace(std::vector<std::string>{"--text", previous});
            EXPECT_TRUE(input.insert_text(text));
            EXPECT_TRUE(target.wait_for_text(text)) << "got: " << target.text();
            if (pasted) {
                EXPECT_TRUE(wait_for_clipboard(previous));
            }
        }
    }
    set_layout("us");
}

TEST(TextInsertion, EmptyTextAnswersTrueAndTouchesNothing) {
    TextTarget target;
    ClipboardOwner owner({"--text", "untouched"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text(""));
    EXPECT_TRUE(wait_for_clipboard("untouched"));
    EXPECT_EQ(target.text(), "");
}

}  // namespace
