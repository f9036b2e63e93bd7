/*
 * Serves the vocabulary commands on the store inside the managed state: filtered reads, single and
 * batch changes, the count and the sync. Arguments are converted in a fixed order before the state
 * is taken, so a malformed call leaves the vocabulary unchanged. The sync is the one coroutine and
 * also needs the app handle and a tray menu.
 */
#include <memory>

#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/vocabulary.hpp"
#include "commands/vocabulary_sync.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace vocabulary = ::orvane::commands::vocabulary;
using ::orvane::vocabulary::VocabularyBatchItem;

void get_vocabulary_by_category(const Call& call) {
    const std::string category = call.text("category");
    const auto state = call.state();
    // This lookup can fail with a message, whereas the search below has a plain value and always
    // resolves.
    call.answer(vocabulary::get_vocabulary_by_category(state->vocabulary, category));
}

void search_vocabulary(const Call& call) {
    const std::string query = call.text("query");
    const auto state = call.state();
    call.resolve(vocabulary::search_vocabulary(state->vocabulary, query));
}

void add_vocabulary(const Call& call) {
    // The order decides which fault is reported: without term and category, the rejection names
    // term.
    const std::string term = call.text("term");
    const std::string category = call.text("category");
    // A missing displayAs and a null one both become an empty optional.
    std::optional<std::string> display_as = call.optional_text("displayAs");
    std::optional<std::string> note = call.optional_text("note");
    const auto state = call.state();
    call.answer(vocabulary::add_vocabulary(state->vocabulary, term, category, std::move(display_as),
                                           std::move(note)));
}

void update_vocabulary(const Call& call) {
    const std::string id = call.text("id");
    const std::string term = call.text("term");
    const std::string category = call.text("category");
    std::optional<std::string> display_as = call.optional_text("displayAs");
    std::optional<std::string> note = call.optional_text("note");
    // Required on every update, so a caller changing just the term must still send the current
    // flag, or the call is rejected.
    const bool enabled = call.boolean("enabled");
    const auto state = call.state();
    call.answer(vocabulary::update_vocabulary(state->vocabulary, id, term, category,
                                              std::move(display_as), std::move(note), enabled));
}

void delete_vocabulary(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    // The id is passed on as given; any failure the command returns is sent as the rejection text.
    call.answer(vocabulary::delete_vocabulary(state->vocabulary, id));
}

void clear_vocabulary(const Call& call) {
    const auto state = call.state();
    call.answer(vocabulary::clear_vocabulary(state->vocabulary));
}

void batch_add_vocabulary(const Call& call) {
    // Every item must be a four-element array before any of them is looked at.
    const auto entries = call.required<std::vector<VocabularyBatchItem>>("entries");
    const auto state = call.state();
    // One item that fails to convert has already rejected the whole batch under the key `entries`,
    // so no part of it is added.
    call.resolve(vocabulary::batch_add_vocabulary(state->vocabulary, entries));
}

void get_vocabulary_count(const Call& call) {
    const auto state = call.state();
    call.resolve(vocabulary::get_vocabulary_count(state->vocabulary));
}

Async sync_vocabulary(const Call& call) {
    // This local keeps the AppState alive while the sync, which is given only a reference, is
    // suspended.
    const auto state = call.state();
    const auto& app = call.app();
    // The sign-out after refused credentials rebuilds the tray menu when the
    // program has one; without one there is nothing to rebuild.
    std::shared_ptr<application::services::TrayMenu> tray =
        app->state<application::services::TrayMenu>();
    if (!tray) tray = std::make_shared<application::services::HeadlessTrayMenu>();
    call.answer(co_await vocabulary::sync_vocabulary(*app, *state, *tray));
}

}  // namespace orvane::bootstrap::invoke::bodies
