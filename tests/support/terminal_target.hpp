#pragma once

// Windows of other programs that tests type and paste into, read back
// without any help from the program itself:
//   TerminalTarget: xterm (UTF-8) or a VTE terminal running `cat > FILE` on a
//   raw terminal, so every byte the terminal sends, a control character
//   included, lands in the file as it came.
//   BrowserTarget: a Chromium or Firefox window on a local page with a
//   focused <textarea>; the page puts the area's text (as hex) in its title,
//   which the window manager sees as the window's name.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/spawned_program.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// The name (_NET_WM_NAME, else WM_NAME) and WM_CLASS of a window.
std::string window_name(unsigned long window);
std::string window_class(unsigned long window);
// The window the window manager names active, 0 without one.
unsigned long active_window_now();

// A program started for a test that writes what reaches it to the file
// "out" in a folder of its own. It counts as ready once it is the active
// window, has made the file "ready" there, and a probe key has reached "out";
// what came until then is not part of what the test reads.
class FileFedTarget {
  public:
    unsigned long window() const { return window_; }

  protected:
    FileFedTarget() = default;
    // Starts `argv`, waits until a window of `program` (its WM_CLASS) is
    // active and ready, then taps spaces until one reaches "out".
    void start(std::vector<std::string> argv, const std::string& program);
    std::string file(const char* name) const;
    // What "out" holds after the probe keys.
    std::string received() const;
    bool wait_for_received(const std::string& expected, std::chrono::milliseconds timeout) const;

  private:
    TempDir dir_;
    std::unique_ptr<SpawnedProgram> program_;
    unsigned long window_ = 0;
    std::size_t probe_bytes_ = 0;
};

class TerminalTarget : public FileFedTarget {
  public:
    enum class Kind { Xterm, Vte };
    // Starts the terminal and waits until it is the active window, its
    // program reads the terminal raw, and a key reaches that program.
    explicit TerminalTarget(Kind kind);
    // Waits until the bytes read so far are exactly `expected`.
    bool wait_for_bytes(const std::string& expected,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return wait_for_received(expected, timeout);
    }
    // What the terminal sent after the key that showed it ready.
    std::string bytes() const { return received(); }
};

class BrowserTarget {
  public:
    enum class Browser { Chromium, Firefox };
    // Starts the browser on the page, with a fresh profile, and waits until
    // its text area has the focus.
    explicit BrowserTarget(Browser browser = Browser::Chromium);
    // Waits until the text area holds exactly `expected`.
    bool wait_for_text(const std::string& expected,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::string text() const;
    unsigned long window() const { return window_; }

  private:
    TempDir dir_;
    std::unique_ptr<SpawnedProgram> program_;
    unsigned long window_ = 0;
};

// An editor whose Control+V is no paste: GUI Emacs, or gvim in insert mode,
// on an empty buffer that the editor writes to a file after every change.
class EditorTarget : public FileFedTarget {
  public:
    enum class Kind { Emacs, Gvim };
    // Starts the editor and waits until it is the active window and a key
    // has reached its buffer.
    explicit EditorTarget(Kind kind);
    // Waits until the buffer holds exactly `expected` (after the probe keys).
    bool wait_for_text(const std::string& expected,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return wait_for_received(expected, timeout);
    }
    std::string text() const { return received(); }
};

// xterm running an interactive bash (bracketed paste on, as bash 5.1 has it
// by default): what stands on its command line, and what it has run.
class ShellTarget {
  public:
    ShellTarget();
    // What stands on the command line now: a key bound to write it out is
    // pressed, and its file awaited. Nothing when bash does not answer.
    std::optional<std::string> command_line();
    // Asks for the command line until something stands there or `timeout`
    // passes: the last answer.
    std::optional<std::string> wait_for_command_line(std::chrono::milliseconds timeout);
    // The commands bash has started (its DEBUG trap's lines), in order.
    std::string commands_run() const;
    unsigned long window() const { return window_; }

  private:
    TempDir dir_;
    std::unique_ptr<SpawnedProgram> program_;
    unsigned long window_ = 0;
    int asked_ = 0;
};

// The PRIMARY selection's text (the highlight) as xclip reads it; nothing when
// no one owns it.
std::optional<std::string> read_primary_text();

// Human-readable bytes for failure messages: printable ASCII as is, the rest
// as \xNN.
std::string shown_bytes(const std::string& bytes);

}  // namespace orvane::testing
