/*
 * Serves the history commands by handing the history store inside the managed state to the command
 * functions. Arguments are taken before the state, so a bad argument is reported first, and
 * nothing is stored until all of them have converted.
 */
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/history.hpp"
#include "history/history_records.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace history = ::orvane::commands::history;

void get_history(const Call& call) {
    const auto state = call.state();
    // Absent or null: the whole history; a count: at most that many, newest first.
    const auto limit = call.optional_count("limit");
    call.resolve(history::get_history(state->history, limit));
}

void get_history_metrics(const Call& call) {
    const auto state = call.state();
    call.resolve(history::get_history_metrics(state->history));
}

// With both transcript and appName missing, the rejection names transcript, the first one taken. A
// missing or null durationSeconds arrives as an empty optional.
void add_history_entry(const Call& call) {
    std::string transcript = call.text("transcript");
    std::string response_text = call.text("responseText");
    std::string app_name = call.text("appName");
    const auto duration_seconds = call.optional_count("durationSeconds");
    const auto state = call.state();
    // Safe to dereference below because state() has already thrown if the call had no app handle;
    // keep that order.
    const auto& app = call.app();
    call.resolve(history::add_history_entry(*app, state->history, std::move(transcript),
                                            std::move(response_text), std::move(app_name),
                                            duration_seconds));
}

void delete_history_entry(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    const auto& app = call.app();
    // history-updated goes out only when an entry was removed.
    call.resolve(history::delete_history_entry(*app, state->history, id));
}

void clear_history(const Call& call) {
    const auto state = call.state();
    const auto& app = call.app();
    // No result is looked at here, so the answer is null whenever the call returns.
    history::clear_history(*app, state->history);
    call.resolve_null();
}

}  // namespace orvane::bootstrap::invoke::bodies
