#include "platform/linux/clipboard_restore.hpp"

namespace orvane::platform::linux {

void PasteRestore::took(Selection selection, std::optional<std::string> saved, bool had_owner,
                        ServerTime since) {
    Taken& t = of(selection);
    t = Taken{};
    t.taken = true;
    t.had_owner = had_owner;
    t.saved = std::move(saved);
    t.since = since;
}

void PasteRestore::lost(Selection selection, ServerTime when) {
    Taken& t = of(selection);
    if (!t.taken || t.lost) return;
    t.lost = true;
    t.lost_at = when;
}

void PasteRestore::keys_going_out(bool target_known) {
    keys_out_ = true;
    target_known_ = target_known;
}

void PasteRestore::fetched(bool by_target) {
    if (!keys_out_) return;
    if (!target_known_ || by_target) target_fetched_ = true;
}

void PasteRestore::keys_done(bool sent, Clock::time_point now, Clock::duration fallback) {
    deadline_ = sent ? now + fallback : now;
}

bool PasteRestore::due(Clock::time_point now) const {
    return deadline_ && (target_fetched_ || now >= *deadline_);
}

bool PasteRestore::waiting_for_fetch(Clock::time_point now) const { return deadline_ && !due(now); }

std::optional<PasteRestore::Clock::time_point> PasteRestore::deadline() const { return deadline_; }

bool PasteRestore::anything_to_restore() const {
    for (const Selection s : {Selection::Clipboard, Selection::Primary}) {
        if (step(s).kind != RestoreStep::Kind::Nothing) return true;
    }
    return false;
}

RestoreStep PasteRestore::step(Selection selection) const {
    const Taken& t = of(selection);
    if (!t.taken) return {};
    if (t.lost) {
        // Whatever the new owner holds stays unless it is our text.
        if (!t.saved) return {};
        return {RestoreStep::Kind::Compare, 0};
    }
    if (t.saved) return {RestoreStep::Kind::Reclaim, t.since};
    // A highlight that was not there is not left behind; a clipboard that
    // held no text (an image, say) keeps the pasted text, as it would after
    // the user's own paste of it.
    if (selection == Selection::Primary && !t.had_owner)
        return {RestoreStep::Kind::Release, t.since};
    return {};
}

RestoreStep PasteRestore::after_compare(Selection selection,
                                        const std::optional<std::string>& owner_text,
                                        ServerTime owner_time) const {
    const Taken& t = of(selection);
    if (!t.taken || !t.lost || !t.saved) return {};
    if (!owner_text || *owner_text != pasted_) return {};
    const ServerTime time = owner_time != 0 ? owner_time : t.lost_at;
    // Without a time of the owner's, a take could overwrite a later copy.
    if (time == 0) return {};
    return {RestoreStep::Kind::Take, time};
}

const std::optional<std::string>& PasteRestore::saved(Selection selection) const {
    return of(selection).saved;
}

}  // namespace orvane::platform::linux
