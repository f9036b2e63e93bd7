// Which stores hold changes that their files do not: every store reports the
// outcome of each save here, and this keeps the unsaved ones, says when they
// are to be written again and tells whoever listens when a store's episode of
// failed saves begins or ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::core::fs {

enum class SaveProblem {
    None,     // written
    Space,    // no space or quota left: worth trying again on the clock
    Refused,  // a link the stores may not follow; tried again only at a change
    Other,    // any other failure (a folder that may not be written, say)
};

struct SaveOutcome {
    SaveProblem problem = SaveProblem::None;
    std::string reason;  // the system's text, or why the link was refused

    static SaveOutcome written() { return {}; }
    // A failure given as the OS error text ("… (os error 28)"): a lack of
    // space or quota is told apart by its error number.
    static SaveOutcome failed(std::string os_error_text);
    static SaveOutcome refused(std::string why) { return {SaveProblem::Refused, std::move(why)}; }
};

// A store whose last save failed, with the reason of the episode's first
// failure (the user is told once per episode).
struct UnsavedStore {
    std::string store;
    std::string reason;
    friend bool operator==(const UnsavedStore&, const UnsavedStore&) = default;
};

class StoreSaves {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Listener = std::function<void(const std::vector<UnsavedStore>&)>;

    // How long a store that ran out of space waits before it is written again
    // without a change.
    static constexpr std::chrono::seconds kSpaceRetryInterval{30};

    explicit StoreSaves(Clock clock = [] { return std::chrono::steady_clock::now(); });
    StoreSaves(const StoreSaves&) = delete;
    StoreSaves& operator=(const StoreSaves&) = delete;

    // `save_again` rewrites the store's file from what it holds in memory,
    // reporting the outcome like any save; it is never called with a lock of
    // this object held.
    void add_store(std::string name, std::function<void()> save_again);

    // Called by a store after every save, with the store's lock held. A save
    // made for a change (not for a retry) makes every other unsaved store due.
    void report(std::string_view name, const SaveOutcome& outcome);

    // The stores whose last save failed, in the order they were added.
    std::vector<UnsavedStore> unsaved() const;

    // Called with the list each time a store becomes unsaved or saved again;
    // calls are made one at a time, in the order of the changes.
    void on_unsaved_changed(Listener listener);
    // Called when work may be due: run_due() or a new next_retry_at().
    void on_wake(std::function<void()> wake);

    // Writes again the stores that are due: those unsaved when another store
    // changed, and those out of space whose interval has passed.
    void run_due();
    // The time at which a store out of space is due; none when no store waits
    // for the clock.
    std::optional<std::chrono::steady_clock::time_point> next_retry_at() const;
    // Writes again every unsaved store (on the way out).
    void save_all_unsaved();

  private:
    struct Entry {
        std::string name;
        std::function<void()> save_again;
        bool unsaved = false;
        std::string reason;
        SaveProblem last_problem = SaveProblem::None;
        std::chrono::steady_clock::time_point failed_at{};
        bool due = false;  // another store changed since this one failed
    };

    std::vector<UnsavedStore> unsaved_locked() const;
    void save_again(const std::vector<std::function<void()>>& saves);

    Clock clock_;
    // Keeps the listener's calls in the order of the changes; taken before mutex_.
    std::mutex tell_mutex_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Listener listener_;
    std::function<void()> wake_;
};

}  // namespace orvane::core::fs

namespace orvane::core::fs {

// Has `store` report its saves to `saves` as `name`, and be written again from
// there (its report_saves and save_again). Each holds the other weakly.
template <class Store>
void watch_store_saves(const std::shared_ptr<StoreSaves>& saves, std::string name,
                       const std::shared_ptr<Store>& store) {
    store->report_saves(
        [weak = std::weak_ptr<StoreSaves>(saves), name](const SaveOutcome& outcome) {
            if (const auto s = weak.lock()) s->report(name, outcome);
        });
    saves->add_store(std::move(name), [weak = std::weak_ptr<Store>(store)] {
        if (const auto s = weak.lock()) s->save_again();
    });
}

}  // namespace orvane::core::fs
