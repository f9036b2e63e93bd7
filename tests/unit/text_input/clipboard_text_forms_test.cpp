// Which forms of a selection's content are read as its text, from the
// owner's TARGETS: an owner that holds no text is never asked for text (a
// file manager's copy answers UTF8_STRING with an empty text), and an answer
// that is no text never counts as the user's text.
#include "platform/linux/clipboard_text_forms.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::platform::linux::text_encoding_of;
using orvane::platform::linux::text_targets_to_read;
using orvane::platform::linux::TextEncoding;
using Names = std::vector<std::string>;

TEST(ClipboardTextForms, OnlyTheTextFormsTheOwnerNamesAreAskedFor) {
    struct Case {
        const char* name;
        std::optional<Names> offered;
        Names asked;
    };
    const Case cases[] = {
        {"refused TARGETS: as before", std::nullopt, {"UTF8_STRING", "STRING"}},
        {"a file manager's copy: no text",
         Names{"TIMESTAMP", "TARGETS", "SAVE_TARGETS", "text/uri-list",
               "x-special/gnome-copied-files"},
         {}},
        {"an image: no text", Names{"TARGETS", "image/png"}, {}},
        {"an empty list: no text", Names{}, {}},
        {"a GTK text: the best form first",
         Names{"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "COMPOUND_TEXT",
               "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"},
         {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}},
        {"a browser's text",
         Names{"TARGETS", "text/plain;charset=utf-8", "text/html"},
         {"text/plain;charset=utf-8"}},
        {"Latin-1 only", Names{"TARGETS", "STRING"}, {"STRING"}},
        {"TEXT only: the owner picks the type", Names{"TARGETS", "TEXT"}, {"TEXT"}},
        {"only forms we cannot read: no text", Names{"TARGETS", "COMPOUND_TEXT", "text/plain"}, {}},
        {"files and their names as text",
         Names{"TARGETS", "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"},
         {"UTF8_STRING"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_targets_to_read(c.offered), c.asked);
    }
}

TEST(ClipboardTextForms, AnAnswerIsReadByItsTypeAndOnlyTextTypesAreText) {
    EXPECT_EQ(text_encoding_of("UTF8_STRING"), TextEncoding::Utf8);
    EXPECT_EQ(text_encoding_of("text/plain;charset=utf-8"), TextEncoding::Utf8);
    EXPECT_EQ(text_encoding_of("STRING"), TextEncoding::Latin1);
    for (const char* other : {"", "text/uri-list", "x-special/gnome-copied-files", "ATOM",
                              "COMPOUND_TEXT", "image/png", "INCR"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(text_encoding_of(other), std::nullopt);
    }
}

}  // namespace
