/*
 * Keeps track of which stores have a failed save and when to try them again. Outcomes enter
 * through report(), which updates the store's entry, tells the listener when a store becomes
 * unsaved or saved, and then wakes whoever runs the retries. run_due() and save_all_unsaved() copy
 * the save functions under mutex_ and call them after releasing it, because a save reports back
 * here and takes the same mutex. Where both mutexes are needed, tell_mutex_ is taken before
 * mutex_.
 */
#include "core/fs/store_saves.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace orvane::core::fs {

namespace {

// Set while this thread writes a store again for a retry: that save is no
// change of its own, so it makes no other store due.
thread_local bool retrying = false;

// The opening bracket and words are part of the match, so "(os error 128)" does not pass for 28.
bool ends_with_error(std::string_view text, int errnum) {
    return text.ends_with(fmt::format("(os error {})", errnum));
}

}  // namespace

// Only a Space problem is retried by the clock; after another failure the store waits for a
// different store's save or for save_all_unsaved().
SaveOutcome SaveOutcome::failed(std::string os_error_text) {
    const bool space =
        ends_with_error(os_error_text, ENOSPC) || ends_with_error(os_error_text, EDQUOT);
    return {space ? SaveProblem::Space : SaveProblem::Other, std::move(os_error_text)};
}

StoreSaves::StoreSaves(Clock clock) : clock_(std::move(clock)) {}

void StoreSaves::add_store(std::string name, std::function<void()> save_again) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{.name = std::move(name), .save_again = std::move(save_again)});
}

void StoreSaves::report(std::string_view name, const SaveOutcome& outcome) {
    // Held until the listener returns, so two reports at once cannot deliver their lists in the
    // wrong order.
    std::unique_lock tell(tell_mutex_);
    bool changed = false;
    bool wake = false;
    std::vector<UnsavedStore> list;
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.name == name; });
        // A report for a name not yet added is dropped, so add_store() has to come first.
        if (it == entries_.end()) return;
        if (outcome.problem == SaveProblem::None) {
            changed = it->unsaved;
            it->unsaved = false;
            it->due = false;
            it->reason.clear();
        } else {
            if (!it->unsaved) {
                // The reason is that of the first failure; later ones in a row neither replace it
                // nor tell the listener again.
                changed = true;
                it->reason = outcome.reason;
            }
            it->unsaved = true;
            it->due = false;
            // Each failure restarts the wait, so a retry that fails is next due a full interval
            // later.
            it->failed_at = clock_();
            // A new time on the clock, or none any more.
            wake = it->last_problem == SaveProblem::Space || outcome.problem == SaveProblem::Space;
        }
        it->last_problem = outcome.problem;
        // With A unsaved, a save of B makes A due, whether B's save worked or not. If retries
        // counted too, two failing stores would keep making each other due without end.
        if (!retrying) {
            for (auto& other : entries_) {
                if (&other != &*it && other.unsaved) {
                    other.due = true;
                    wake = true;
                }
            }
        }
        if (changed) {
            list = unsaved_locked();
            listener = listener_;
        }
    }
    if (changed && listener) listener(list);
    tell.unlock();
    if (wake) {
        std::function<void()> wake_fn;
        {
            std::lock_guard lock(mutex_);
            wake_fn = wake_;
        }
        // Called with neither mutex held, so the wake-up may take its own lock or ask for
        // next_retry_at().
        if (wake_fn) wake_fn();
    }
}

std::vector<UnsavedStore> StoreSaves::unsaved_locked() const {
    std::vector<UnsavedStore> list;
    for (const auto& e : entries_) {
        if (e.unsaved) list.push_back({e.name, e.reason});
    }
    return list;
}

std::vector<UnsavedStore> StoreSaves::unsaved() const {
    std::lock_guard lock(mutex_);
    return unsaved_locked();
}

void StoreSaves::on_unsaved_changed(Listener listener) {
    std::lock_guard tell(tell_mutex_);
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void StoreSaves::on_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void StoreSaves::run_due() {
    std::vector<std::function<void()>> saves;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        for (auto& e : entries_) {
            if (!e.unsaved) continue;
            const bool clock_due =
                e.last_problem == SaveProblem::Space && now - e.failed_at >= kSpaceRetryInterval;
            if (e.due || clock_due) {
                e.due = false;
                saves.push_back(e.save_again);
            }
        }
    }
    save_again(saves);
}

// Entries marked due are not reflected here, since report() wakes the retries for them; nullopt
// means that no store waits for the clock.
std::optional<std::chrono::steady_clock::time_point> StoreSaves::next_retry_at() const {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& e : entries_) {
        if (!e.unsaved || e.last_problem != SaveProblem::Space) continue;
        const auto at = e.failed_at + kSpaceRetryInterval;
        if (!next || at < *next) next = at;
    }
    return next;
}

// Tries every unsaved store at once, whatever its problem and however recent its failure.
void StoreSaves::save_all_unsaved() {
    std::vector<std::function<void()>> saves;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (!e.unsaved) continue;
            e.due = false;
            saves.push_back(e.save_again);
        }
    }
    save_again(saves);
}

void StoreSaves::save_again(const std::vector<std::function<void()>>& saves) {
    // The earlier value is put back instead of false, so a nested call does not end the outer
    // retry's mark.
    const bool outer = retrying;
    retrying = true;
    for (const auto& save : saves) {
        try {
            if (save) save();
        } catch (...) {
            // A store that cannot even be written again stays unsaved; the
            // others are still tried.
        }
    }
    retrying = outer;
}

}  // namespace orvane::core::fs
