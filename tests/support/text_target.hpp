#pragma once

// The GTK 3 text window of another process that insertion tests type and
// paste into (support/text_target_main.cpp), its GTK 4 twin
// (support/gtk4/gtk4_target_main.cpp) or its Qt 5 counterpart
// (support/qt_text_target.py), and CLIPBOARD owners of other processes
// (support/clip_owner_main.cpp; a GTK 4 copy of files).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/line_process.hpp"

namespace orvane::testing {

class TextTarget {
  public:
    enum class Toolkit { Gtk3, Gtk4, Qt5 };
    // Starts the window and waits until it has the keyboard focus. The
    // options are the GTK 3 window's (the GTK 4 one takes none); the window
    // inherits the environment (GTK_IM_MODULE, QT_IM_MODULE and XMODIFIERS
    // choose its input method).
    explicit TextTarget(std::vector<std::string> options = {});
    explicit TextTarget(Toolkit toolkit, std::vector<std::string> options = {});
    unsigned long window() const { return window_; }
    // Waits until the entry holds exactly `expected`; false at the deadline.
    bool wait_for_text(const std::string& expected,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    const std::string& text() const { return text_; }
    // Empties the entry and waits until it reports so.
    void clear();
    // Blocks its main loop for `duration` from the moment this returns.
    void busy(std::chrono::milliseconds duration);
    // Keys it got with Control, Alt or Super held (Control+V aside), as read
    // so far by the calls above.
    const std::vector<std::string>& chords() const { return chords_; }

  private:
    LineProcess process_;
    unsigned long window_ = 0;
    std::string text_;
    std::vector<std::string> chords_;
    // Keeps what a line says about the window; true for a TEXT line.
    bool take(const std::string& line);
};

class ClipboardOwner {
  public:
    // `options`: "--text T", "--image" or "--silent". Waits until it owns
    // the clipboard; with "--wait", until it runs, and copy() takes it.
    explicit ClipboardOwner(std::vector<std::string> options);
    // With "--wait": owns the clipboard now, as a copy of the user's would.
    void copy();

  private:
    LineProcess process_;
};

// A GTK 4 program's copy of files, as a file manager makes it: the clipboard
// offers the files as text/uri-list and x-special/gnome-copied-files and
// holds no text.
class FileCopy {
  public:
    // Waits until it owns the clipboard.
    explicit FileCopy(const std::vector<std::string>& uris);
    // The uri list it offers, as xclip reads it.
    static std::optional<std::string> read_uri_list();

  private:
    LineProcess process_;
};

// A clipboard manager (support/clip_manager_main.cpp): keeps the text of a
// clipboard owner that asks it to (SAVE_TARGETS) and owns the clipboard with
// it afterwards.
class ClipboardManager {
  public:
    ClipboardManager();

  private:
    LineProcess process_;
};

// A clipboard history tool (support/clip_watcher_main.cpp): reads the
// clipboard's text every 20 ms.
class ClipboardWatcher {
  public:
    ClipboardWatcher();

  private:
    LineProcess process_;
};

// A clipboard manager that keeps the clipboard itself
// (support/clip_keeper_main.cpp): it owns the clipboard with a copy of every
// new owner's text, at once or, with "--poll-ms N", every N ms.
class ClipboardKeeper {
  public:
    explicit ClipboardKeeper(std::vector<std::string> options = {});
    // Waits until it has taken the clipboard over with `text`. The waits are
    // long because on a busy machine this GTK program reads and takes over
    // seconds late; only a take that never comes waits them out.
    bool wait_until_took(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits until it is asked for its text.
    bool wait_for_request(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // How many times it has taken the clipboard over, as read so far.
    int takes() const { return takes_; }

  private:
    LineProcess process_;
    int takes_ = 0;
};

// Waits until an ordinary client reads `expected` from the clipboard. Each
// read starts xclip, which on a busy machine takes a good part of a second,
// and a restore after a clipboard manager comes a second after the keys.
bool wait_for_clipboard(const std::string& expected,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace orvane::testing
