#pragma once

// The CLIPBOARD selection, owned by a window of our own on a display
// connection and thread of our own: pasting never needs the toolkit's main
// loop, and since we serve the target's request ourselves we know when it has
// fetched the pasted text. One paste goes:
//
//   take_for_paste(text)   read the text the clipboard held (bounded), then own it with `text`
//   before_keys(ticket)    right before Control+V: fetches from now on are the target's
//   after_keys(ticket, ok) bring the previous text back once the target has
//                          fetched ours (or `restore_fallback` passed), and only
//                          while the clipboard still holds ours
//
// After a restore we keep serving the user's text, as its owner did.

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
    void before_keys(PasteTicket ticket);
    void after_keys(PasteTicket ticket, bool keys_sent);

  private:
    class Worker;
    explicit X11Clipboard(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> worker_;
};

}  // namespace orvane::platform::linux
