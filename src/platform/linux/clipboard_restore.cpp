#include "platform/linux/clipboard_restore.hpp"

#include <algorithm>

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

void PasteRestore::fetched(bool by_target, Clock::time_point now) {
    if (!keys_out_) return;
    if (target_known_ && !by_target) return;
    if (!target_fetched_) first_fetch_ = now;
    target_fetched_ = true;
    last_asked_ = now;
}

void PasteRestore::asked(bool by_target, Clock::time_point now) {
    if (!target_fetched_ || (target_known_ && !by_target)) return;
    last_asked_ = now;
}

void PasteRestore::keys_done(bool sent, Clock::time_point now, const Waits& waits) {
    // Keys that did not go out leave nothing to wait for.
    deadline_ = sent ? now + waits.fallback : now;
    after_fetch_ = sent ? waits.after_fetch : Clock::duration::zero();
    quiet_ = sent ? waits.quiet : Clock::duration::zero();
}

bool PasteRestore::due(Clock::time_point now) const {
    const std::optional<Clock::time_point> when = deadline();
    return when && now >= *when;
}

bool PasteRestore::waiting_for_fetch(Clock::time_point now) const { return deadline_ && !due(now); }

std::optional<PasteRestore::Clock::time_point> PasteRestore::deadline() const {
    if (!deadline_ || !target_fetched_) return deadline_;
    return std::min(last_asked_ + quiet_, first_fetch_ + after_fetch_);
}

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
