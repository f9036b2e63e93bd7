#pragma once

// The one line a start that fails before its log opens has to say (a data
// folder on a read-only mount, say), shown on the desktop too: a user who
// started the program from a menu sees no standard error.

#include <chrono>
#include <string>

namespace orvane::platform {

struct FatalNoticeOptions {
    // The notice closes by itself after this long, so that a script waiting
    // for the exit status is not held up for good.
    std::chrono::seconds close_after{60};
};

// Shows `line` in a message box with one button and returns once it is
// closed, when a display can be opened and standard error is not a terminal
// (where the line has been written already). Returns at once otherwise.
// Main thread, before the toolkit has been set up by anything else.
void show_fatal_notice(const std::string& line, FatalNoticeOptions options = {});

}  // namespace orvane::platform
