// Dictated texts arrive unchanged whatever keyboard layout the user has
// chosen, on both roads (typed and pasted), and the shortcut keeps working
// across layout changes.
#include <cstdlib>

#include "answering.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;
using orvane::testing::dictation::run_command;

// Sets a layout for the test and puts the one found before back, whatever
// the outcome.
class LayoutScope {
  public:
    LayoutScope() {
        const std::string query = run_command("setxkbmap -query");
        const auto at = query.find("layout:");
        if (at != std::string::npos) {
            const auto start = query.find_first_not_of(' ', at + 7);
            previous_ = query.substr(start, query.find('\n', start) - start);
        }
        if (previous_.empty()) previous_ = "us";
    }
    ~LayoutScope() { std::system(("setxkbmap " + previous_).c_str()); }
    static bool set(const std::string& layout) {
        return std::system(("setxkbmap " + layout).c_str()) == 0;
    }

  private:
    std::string previous_;
};

TEST_F(AnsweredDictation, TextsArriveUnchangedUnderGermanAndRussianLayouts) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    LayoutScope scope;
    // Under 6 bytes typed (letters the layout has, and ones it lacks), the
    // rest pasted.
    const std::string texts[] = {"ü", "й", "好", "Größe und Привет", "你好世界 hello world"};
    std::size_t done = 0;
    for (const char* layout : {"de", "ru"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(LayoutScope::set(layout));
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
