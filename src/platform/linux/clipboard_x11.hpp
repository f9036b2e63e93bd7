#pragma once

// The CLIPBOARD selection, owned by a window of our own on a display
// connection and thread of our own: pasting never needs the toolkit's main
// loop, and since we serve the target's request ourselves we know when it has
// fetched the pasted text. One paste goes:
//
//   take_for_paste(text)   read the text the clipboard held (bounded), then own it with `text`
//   before_keys(ticket, w) right before Control+V: w is the focused window; a
//                          fetch from now on by a window of w's client is the
//                          target's (a clipboard watcher's fetch is not)
//   after_keys(ticket, ok) bring the previous text back once the target has
//                          fetched ours (or `restore_fallback` passed), and only
//                          while the clipboard still holds ours
//
// After a restore we keep serving the user's text, as its owner did, until
// hand_over_for_exit gives it to the desktop's clipboard manager.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux {

struct ClipboardTiming {
    // How long the owner of the clipboard gets to hand over its text.
    std::chrono::milliseconds read_bound{200};
    // How long after Control+V the previous text comes back when the target
    // never asks for ours (it ignores the keys, say).
    std::chrono::milliseconds restore_fallback{1000};
};

struct PasteTicket {
    std::uint64_t generation = 0;
};

class X11Clipboard {
  public:
    // Null when no display can be opened.
    static std::unique_ptr<X11Clipboard> open(ClipboardTiming timing);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Saves the clipboard's text (none when it holds no text or its owner did
    // not answer in time), then owns the clipboard with `text`. Nothing when
    // the clipboard could not be taken; then nothing will be restored.
    std::optional<PasteTicket> take_for_paste(std::string text);
    // `target`: the window that has the focus for the paste; 0 when unknown.
    void before_keys(PasteTicket ticket, unsigned long target);
    void after_keys(PasteTicket ticket, bool keys_sent);

    // The step before the program ends or replaces itself. A paste still in
    // flight finishes and the user's text is put back; then, while we own the
    // clipboard and a clipboard manager runs (CLIPBOARD_MANAGER has an owner),
    // the manager is asked to keep the text (SAVE_TARGETS) and is served until
    // it answers or `bound` has passed. Without a manager it returns at once.
    void hand_over_for_exit(std::chrono::milliseconds bound);

  private:
    class Worker;
    explicit X11Clipboard(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> worker_;
};

}  // namespace orvane::platform::linux
