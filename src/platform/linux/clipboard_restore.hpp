#pragma once

// What one paste puts back afterwards, decided without the X server: whose
// fetch of the pasted text lets the user's text back, when the restore is due
// without one, and, per selection, which text comes back at which time.
//
// A clipboard manager may copy our text and own the clipboard itself, before
// the target's fetch or after it. The user's text still comes back then, as
// long as the clipboard holds our text, whoever owns it; a selection holding
// anything else (the user copied meanwhile) is left alone. The take uses the
// new owner's own time (its TIMESTAMP, else the time of the SelectionClear
// that told us), so the server refuses it when anyone copied after that owner,
// also between the comparison and the take.

#include <chrono>
#include <optional>
#include <string>

namespace orvane::platform::linux {

// X server milliseconds; 0 (CurrentTime) when not known.
using ServerTime = unsigned long;

enum class Selection { Clipboard = 0, Primary = 1 };

// What the worker does for one selection once the restore is due.
struct RestoreStep {
    enum class Kind {
        Nothing,  // leave the selection as it is
        Reclaim,  // we own it still: own it again at `time` and serve the saved text
        Release,  // we own it still and it had no owner before: give it up
        Compare,  // another owner holds it: read its TIMESTAMP, then its text, and ask again
        Take,     // own it at `time` with the saved text; refused when anyone copied later
    };
    Kind kind = Kind::Nothing;
    ServerTime time = 0;
    friend bool operator==(const RestoreStep&, const RestoreStep&) = default;
};

class PasteRestore {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PasteRestore(std::string pasted) : pasted_(std::move(pasted)) {}

    // We own `selection` with the pasted text since `since`. `saved`: its
    // text before (none when it held no text or its owner did not answer in
    // time); `had_owner`: whether anyone owned it before.
    void took(Selection selection, std::optional<std::string> saved, bool had_owner,
              ServerTime since);
    // Someone else owns `selection` since `when` (a SelectionClear).
    void lost(Selection selection, ServerTime when);

    // Right before the paste keys; `target_known`: the focused window is known.
    void keys_going_out(bool target_known);
    // A fetch of the pasted text from us at `now`; `by_target`: by a window
    // of the focused window's client. A clipboard watcher fetches every new
    // text at once, often before the target: only the target's fetch counts.
    void fetched(bool by_target, Clock::time_point now);
    // Any other request to us (TARGETS, say) at `now`, by the target's
    // client or not.
    void asked(bool by_target, Clock::time_point now);
    // How long the restore waits for the target after the keys.
    struct Waits {
        // Without a fetch by the target: a browser on a busy machine can
        // fetch more than a second after the keys, and a restore before it
        // hands it the user's text.
        Clock::duration fallback{};
        // The target's questions keep the text in place up to this long
        // after its first fetch.
        Clock::duration after_fetch{};
        // After the target's fetch, the restore is due once it has asked
        // nothing for this long.
        Clock::duration quiet{};
    };
    // After the keys: the restore is due once the target has fetched the
    // text and then asked nothing for `quiet`, or after `fallback` without
    // a fetch; at once when no key went out (no one will fetch). A browser
    // fetches the text more than once for one paste, asking for TARGETS in
    // between, and pastes what its last fetch brought: a restore at its
    // first fetch would hand it the user's text. So the target's questions
    // keep the wait going, up to `after_fetch` after its first fetch.
    void keys_done(bool sent, Clock::time_point now, const Waits& waits);

    // A fetch from another owner cannot be seen, so a paste whose selections
    // were taken over before the keys waits for the fallback.
    bool due(Clock::time_point now) const;
    // Armed and not due yet.
    bool waiting_for_fetch(Clock::time_point now) const;
    // When the restore is due if the target asks nothing more; none before
    // the keys are done.
    std::optional<Clock::time_point> deadline() const;
    // Whether any selection has something to put back.
    bool anything_to_restore() const;

    RestoreStep step(Selection selection) const;
    // After Compare: `owner_text` is what the owner handed over (none when it
    // did not), `owner_time` its TIMESTAMP (0 when it gave none).
    RestoreStep after_compare(Selection selection, const std::optional<std::string>& owner_text,
                              ServerTime owner_time) const;

    const std::optional<std::string>& saved(Selection selection) const;
    const std::string& pasted() const { return pasted_; }

  private:
    struct Taken {
        bool taken = false;
        bool had_owner = false;
        std::optional<std::string> saved;
        ServerTime since = 0;
        bool lost = false;
        ServerTime lost_at = 0;
    };
    const Taken& of(Selection s) const { return selections_[static_cast<int>(s)]; }
    Taken& of(Selection s) { return selections_[static_cast<int>(s)]; }

    std::string pasted_;
    Taken selections_[2];
    bool keys_out_ = false;
    bool target_known_ = false;
    bool target_fetched_ = false;
    Clock::time_point first_fetch_;
    Clock::time_point last_asked_;  // the target's last request since its first fetch
    Clock::duration after_fetch_{};
    Clock::duration quiet_{};
    std::optional<Clock::time_point> deadline_;  // the fallback without a fetch
};

}  // namespace orvane::platform::linux
