// Dictated texts arrive unchanged whatever keyboard layout the user has
// chosen, on both roads (typed and pasted), and the shortcut keeps working
// across layout changes.
#include <cstdlib>

#include "answering.hpp"
#include "support/keyboard_layout.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::LayoutScope;
using orvane::testing::set_layout;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

TEST_F(AnsweredDictation, TextsArriveUnchangedUnderGermanAndRussianLayouts) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    LayoutScope scope;
    // Under 6 bytes typed (letters the layout has, and ones it lacks), the
    // rest pasted.
    const std::string texts[] = {"ü", "й", "好", "Größe und Привет", "你好世界 hello world"};
    std::size_t done = 0;
    for (const char* layout : {"de", "ru"}) {
        SCOPED_TRACE(layout);
        ASSERT_NO_FATAL_FAILURE(set_layout(layout));
        TextTarget target;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            target.clear();
            ASSERT_NO_FATAL_FAILURE(dictate(text, 300ms));
            EXPECT_TRUE(target.wait_for_text(text, 10s)) << "got: " << target.text();
            // The dictation is over once it is in the history; a press before
            // that would find it still processing.
            ++done;
            ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == done; }));
        }
    }
}

}  // namespace
