// Firefox ESR gets typed and pasted text exactly, with the user's clipboard
// and highlight theirs again afterwards, also while the second group of a
// two-layout keyboard is in use (no key gives "v" there). Each row starts
// Firefox on a fresh profile, which takes seconds: this suite is a case of
// its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/text_input_x11.hpp"
#include "support/terminal_target.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "support/keyboard_layout.hpp"

namespace {

using orvane::platform::linux::X11TextInput;
using orvane::testing::BrowserTarget;
using orvane::testing::ClipboardOwner;
using orvane::testing::locked_group_now;
using orvane::testing::read_primary_text;
using orvane::testing::set_layout;
using orvane::testing::shown_bytes;
using orvane::testing::wait_for_clipboard;

struct Row {
    const char* name;
    const char* layout;
    unsigned int group;
};

TEST(Firefox, TypedAndPastedTextArrivesExactlyAndTheSelectionsComeBack) {
    const Row rows[] = {{"us", "us", 0}, {"us,ru in group 2", "us,ru", 1}};
    // Under 6 bytes typed, the rest pasted.
    const std::string texts[] = {"ok好", "ok.", "你好世界 hello world 12345"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(set_layout(row.layout, {row.group}));
        ClipboardOwner clip({"--text", "the user's clip"});
        ClipboardOwner highlight({"--primary", "--text", "the user's highlight"});
        BrowserTarget firefox(BrowserTarget::Browser::Firefox);
        X11TextInput input;
        std::string expected;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            expected += text;
            EXPECT_TRUE(input.insert_text(text));
            EXPECT_TRUE(firefox.wait_for_text(expected)) << "got: " << shown_bytes(firefox.text());
        }
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
        EXPECT_EQ(read_primary_text(), "the user's highlight");
        EXPECT_EQ(locked_group_now(), row.group);
    }
    set_layout("us", {0});
}

}  // namespace
