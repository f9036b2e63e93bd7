#pragma once

// The CLIPBOARD selection (and, for a paste into a terminal, PRIMARY), owned
// by a window of our own on a display connection and thread of our own:
// pasting never needs the toolkit's main loop, and since we serve the
// target's request ourselves we know when it has fetched the pasted text.
// One paste goes:
//
//   take_for_paste(text, p) read the text the selections held (bounded), then
//                           own CLIPBOARD (and PRIMARY when p) with `text`
//   before_keys(ticket, w)  right before the paste keys: w is the focused
//                           window; a fetch from now on by a window of w's
//                           client is the target's (a clipboard watcher's
//                           fetch is not)
//   after_keys(ticket, ok)  bring the previous texts back once the target has
//                           fetched ours and gone quiet (or `restore_fallback`
//                           passed), while
//                           the selection still holds our text, whoever owns
//                           it (PasteRestore decides)
//
// After a restore we keep serving the user's text, as its owner did, until
// hand_over_for_exit gives the clipboard's to the desktop's clipboard manager.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux {

struct ClipboardTiming {
    // How long the owner of a selection gets to hand over its text.
    std::chrono::milliseconds read_bound{200};
    // How long after the paste keys the previous text comes back when the
    // target never asks us for ours (it ignores the keys, or a clipboard
    // manager that took the clipboard over served it). A browser on a busy
    // machine can fetch more than a second after the keys; the next paste
    // waits for this restore, so a target that never fetches costs it this.
    std::chrono::milliseconds restore_fallback{3000};
    // How long after the target's first fetch its further questions keep
    // our text in place.
    std::chrono::milliseconds fetch_hold{1000};
    // How long the target must ask nothing more after its fetch before the
    // previous text comes back: a browser fetches the text again, after a
    // dozen other questions, and pastes what that fetch brings. Its pauses
    // between them stay under 40 ms on a busy machine.
    std::chrono::milliseconds target_quiet{200};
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

    // Saves the text of CLIPBOARD, and of PRIMARY with `with_primary` (none
    // when a selection holds no text or its owner did not answer in time),
    // then owns them with `text`. Nothing when the clipboard could not be
    // taken; then nothing will be restored.
    std::optional<PasteTicket> take_for_paste(std::string text, bool with_primary = false);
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
