// The user's own records worked on their pages: vocabulary entries added and
// synced reach the next recording as hints, a Space created and made the
// default is in power_modes.json as the store wrote it, and a history entry
// deleted on the page leaves history.json.
#include "history/history_storage.hpp"
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

// Returns a copy of the first item whose key equals the value, or null when the list is not an
// array or nothing matches. An item without the key counts as having an empty string there; a key
// holding something other than a string makes the JSON library throw.
nlohmann::json entry_with(const nlohmann::json& list, const std::string& key,
                          const std::string& value) {
    if (list.is_array())
        for (const auto& item : list)
            if (item.value(key, "") == value) return item;
    return nullptr;
}

TEST_F(PagesTest, VocabularySpacesAndHistoryChangesReachTheRecordingAndTheirFiles) {
    // Two earlier dictations, written by the history store itself.
    std::string kept_id;
    std::string deleted_id;
    {
        // The block ends the store's life before the program starts, so the two do not work on
        // history.json at once. The generated ids are kept because the page and the file are
        // searched by them later.
        auto history = history::history_load(data_dir());
        kept_id =
            history::history_add_entry(*history, "first words", "First words.", "Desktop", 4).id;
        deleted_id =
            history::history_add_entry(*history, "second words", "Second words.", "Desktop", 5).id;
    }
    // The service knows one more entry, which the sync brings down.
    vocabulary_sync.script(FakeVocabularySync::changes(
        nlohmann::json::parse(
            R"([{"id":"srv-1","term":"Orvane Cloud","category":"term","enabled":true}])"),
        nlohmann::json::array(), "2026-12-16T10:00:00Z"));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(sign_in());

    // Vocabulary: three entries through the add dialog.
    ASSERT_TRUE(navigate("vocabulary"));
    // The category is the value of an option in the dialog's list, and the term is typed as it
    // stands. A null display leaves that field untouched.
    struct Added {
        const char* category;
        const char* term;
        const char* display;  // only for corrections
    };
    // These entries fix the counts below: three local changes in the sync, then one name, one
    // correction and, with the synced entry, two terms in the hints.
    const Added added[] = {
        {"name", "Zhang Wei", nullptr},
        {"term", "Kubernetes", nullptr},
        {"correction", "kubernetis", "Kubernetes"},
    };
    for (const auto& a : added) {
        SCOPED_TRACE(a.term);
        ASSERT_TRUE(click("[data-add]"));
        ASSERT_TRUE(
            program->wait_for("return !!document.querySelector('[data-dialog] #vocab-term');"));
        ASSERT_TRUE(click(std::string("#vocab-category option[value=") + a.category + "]"));
        ASSERT_TRUE(type("#vocab-term", a.term));
        if (a.display) ASSERT_TRUE(type("#vocab-display", a.display));
        ASSERT_TRUE(click("[data-dialog] [data-save]"));
        // Waits for the dialog to close as well as for the term to be listed. Otherwise the next
        // round could find the old dialog still open and type into it.
        ASSERT_TRUE(program->wait_for(
            std::string("return !document.querySelector('[data-dialog]') && [...document."
                        "querySelectorAll('[data-entry] [data-term]')].some((t) => t.textContent "
                        "=== '") +
            a.term + "');"))
            << page_text();
    }
    ASSERT_TRUE(click("[data-sync]"));
    // The service's entry appearing in the list shows that the reply has been applied, so the
    // request can be read without a race.
    ASSERT_TRUE(
        program->wait_for("return [...document.querySelectorAll('[data-entry] [data-term]')]"
                          ".some((t) => t.textContent === 'Orvane Cloud');"))
        << page_text();
    const auto sync_bodies = vocabulary_sync.request_bodies();
    // Exactly one request: neither the sign-in nor the three saves sent a sync of their own. It is
    // an assertion because the first body is read next.
    ASSERT_EQ(sync_bodies.size(), 1u);
    EXPECT_EQ(sync_bodies[0]["local_changes"].size(), 3u) << sync_bodies[0].dump();
    for (const auto& a : added)
        EXPECT_FALSE(entry_with(sync_bodies[0]["local_changes"], "term", a.term).is_null())
            << a.term << " " << sync_bodies[0].dump();

    // The next recording carries them all as hints.
    ASSERT_TRUE(navigate("home"));
    ASSERT_TRUE(dictate({XK_Control_L, XK_space}));
    const auto context = service->stats().last_context.value_or(nlohmann::json());
    const auto hints = context.value("vocabulary_context", nlohmann::json());
    EXPECT_EQ(hints["names"], nlohmann::json::array({"Zhang Wei"})) << context.dump();
    const auto terms = hints.value("terms", nlohmann::json::array());
    // Kubernetes was typed and Orvane Cloud came from the sync. Their order is not part of the
    // check, so each is searched for.
    EXPECT_EQ(terms.size(), 2u) << context.dump();
    for (const char* term : {"Kubernetes", "Orvane Cloud"})
        EXPECT_NE(std::find(terms.begin(), terms.end(), term), terms.end()) << context.dump();
    // A correction travels as a pair, with the term as the key and its display text as the value.
    EXPECT_EQ(hints["corrections"], nlohmann::json({{"kubernetis", "Kubernetes"}}))
        << context.dump();

    // Spaces: a new one through the editor, then made the default.
    ASSERT_TRUE(navigate("powermode"));
    ASSERT_TRUE(click("[data-spaces-page] [data-add]"));
    ASSERT_TRUE(
        program->wait_for("return !!document.querySelector('[data-space-editor] #space-name');"));
    // The spaces around the name are deliberate: the card and the stored record must both show it
    // trimmed to "Work".
    ASSERT_TRUE(type("#space-name", " Work "));
    ASSERT_TRUE(click("[data-icon-choice=briefcase]"));
    ASSERT_TRUE(click("#space-asr-language option[value=en]"));
    ASSERT_TRUE(click("[data-space-editor] [data-save]"));
    ASSERT_TRUE(program->wait_for(
        "return !document.querySelector('[data-space-editor]') && [...document.querySelectorAll("
        "'[data-space] [data-name]')].some((n) => n.textContent === 'Work');"))
        << page_text();
    // Takes the first card on the page as the new Space; the name check on the stored record
    // confirms that it is the right one.
    const auto id =
        program->execute("return document.querySelector('[data-space]').dataset.space;");
    ASSERT_TRUE(id.is_string()) << id.dump();
    // The id is in double quotes because the selector is pasted into a single-quoted script string
    // below.
    const std::string card = "[data-space=\"" + id.get<std::string>() + "\"]";
    ASSERT_TRUE(click(card + " [data-default=off]"));
    // The file is read only after the card shows the new default, so the change has gone through
    // the program first.
    ASSERT_TRUE(
        program->wait_for("return !!document.querySelector('" + card + " [data-default=on]');"))
        << page_text();
    const auto stored = entry_with(read_json("power_modes.json"), "id", id.get<std::string>());
    ASSERT_FALSE(stored.is_null()) << read_file(data_dir() / "power_modes.json");
    EXPECT_EQ(stored["name"], "Work");
    EXPECT_EQ(stored["icon"], "briefcase");
    // The test chose only the icon; the matching emoji and the enabled flag are filled in by the
    // program.
    EXPECT_EQ(stored["emoji"], "💼");
    EXPECT_EQ(stored["is_default"], true);
    EXPECT_EQ(stored["is_enabled"], true);
    EXPECT_EQ(stored["settings"]["asr_language"], "en") << stored.dump();
    EXPECT_GT(stored.value("created_at", 0), 0) << stored.dump();
    // The file holds the record exactly as the store answers it.
    const auto listed = program->invoke("get_power_modes");
    ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
    // Compares whole records, so a difference in a field not checked above fails too. The order of
    // keys does not matter.
    EXPECT_EQ(entry_with(listed["value"], "id", id.get<std::string>()), stored);

    // History: the dictation and the two earlier entries; one goes.
    ASSERT_TRUE(navigate("history"));
    // Two entries written before the start plus the one dictation made above.
    ASSERT_TRUE(program->wait_for("return document.querySelectorAll('[data-entry]').length === 3;"))
        << page_text();
    const std::string entry = "[data-entry=\"" + deleted_id + "\"]";
    // Its buttons show while the pointer is over the entry.
    ASSERT_TRUE(program->hover(entry).is_null());
    ASSERT_TRUE(click(entry + " [data-delete]"));
    // The count guards against a deletion that takes more than the chosen entry: three less one
    // leaves two.
    ASSERT_TRUE(program->wait_for("return !document.querySelector('" + entry +
                                  "') &&"
                                  " document.querySelectorAll('[data-entry]').length === 2;"))
        << page_text();
    // Reads the file itself, since an entry gone from the page could still be on disk.
    const auto file = read_json("history.json");
    ASSERT_TRUE(file.is_array()) << read_file(data_dir() / "history.json");
    EXPECT_EQ(file.size(), 2u) << file.dump();
    EXPECT_TRUE(entry_with(file, "id", deleted_id).is_null()) << file.dump();
    EXPECT_FALSE(entry_with(file, "id", kept_id).is_null()) << file.dump();
    // The dictation's id was never seen by the test, so it is found by the text the fake service
    // answered with.
    EXPECT_FALSE(entry_with(file, "response_text", dictated_text).is_null()) << file.dump();
}

}  // namespace
}  // namespace orvane::testing::pages
