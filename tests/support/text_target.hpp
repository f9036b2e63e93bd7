#pragma once

// The GTK text window of another process that insertion tests type and paste
// into (support/text_target_main.cpp), and a CLIPBOARD owner of another
// process (support/clip_owner_main.cpp).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/line_process.hpp"

namespace orvane::testing {

class TextTarget {
  public:
    // Starts the window and waits until it has the keyboard focus.
    explicit TextTarget(std::vector<std::string> options = {});
    unsigned long window() const { return window_; }
    // Waits until the entry holds exactly `expected`; false at the deadline.
    bool wait_for_text(const std::string& expected,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    const std::string& text() const { return text_; }
    // Empties the entry and waits until it reports so.
    void clear();

  private:
    LineProcess process_;
    unsigned long window_ = 0;
    std::string text_;
};

class ClipboardOwner {
  public:
    // `options`: "--text T", "--image" or "--silent". Waits until it owns
    // the clipboard.
    explicit ClipboardOwner(std::vector<std::string> options);

  private:
    LineProcess process_;
};

// Waits until an ordinary client reads `expected` from the clipboard.
bool wait_for_clipboard(const std::string& expected,
                        std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace orvane::testing
