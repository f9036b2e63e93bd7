// The page API as the pages meet it in the real web view: answers reach the
// page with their members in the order the backend wrote them.
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

// The member names of an object in the order its JSON text has them.
std::vector<std::string> keys_in_file_order(const std::string& text) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_object())
        for (const auto& item : parsed.items()) keys.push_back(item.key());
    return keys;
}

TEST_F(PagesTest, AnswersReachThePageWithTheirMembersInTheBackendsOrder) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const auto seen = program->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const ipc = window.__ORVANE_IPC__;
      (async () => {
        const created = await ipc.invoke('create_power_mode', { name: 'Work', emoji: '💼', icon: 'briefcase' });
        const settings = await ipc.invoke('get_settings');
        const counts = await ipc.invoke('get_vocabulary_count');
        const listed = (await ipc.invoke('get_power_modes')).find((m) => m.id === created.id);
        return {
          settings: Object.keys(settings),
          counts: Object.keys(counts),
          created: Object.keys(created),
          mode: Object.keys(listed),
          modeSettings: Object.keys(listed.settings),
        };
      })().then(done, (error) => done({ error: String(error) }));
    )JS");
    ASSERT_TRUE(seen.is_object() && !seen.contains("error")) << seen.dump();

    // The records as the backend writes them to its files, in declaration
    // order; the counts, built by hand, in ascending order.
    const auto settings_keys = keys_in_file_order(read_file(data_dir() / "settings.json"));
    ASSERT_FALSE(settings_keys.empty());
    EXPECT_EQ(seen["settings"], nlohmann::json(settings_keys));
    EXPECT_EQ(seen["counts"], nlohmann::json::parse(R"(["abbreviations", "corrections", "names",
                                                        "phrases", "terms", "total"])"));
    const auto modes =
        nlohmann::ordered_json::parse(read_file(data_dir() / "power_modes.json"), nullptr, false);
    ASSERT_TRUE(modes.is_array() && !modes.empty()) << read_file(data_dir() / "power_modes.json");
    nlohmann::ordered_json stored;
    for (const auto& mode : modes)
        if (mode.value("name", "") == "Work") stored = mode;
    ASSERT_TRUE(stored.is_object()) << modes.dump();
    EXPECT_EQ(seen["mode"], nlohmann::json(keys_in_file_order(stored.dump())));
    EXPECT_EQ(seen["created"], seen["mode"]);
    EXPECT_EQ(seen["modeSettings"], nlohmann::json(keys_in_file_order(stored["settings"].dump())));
    // Not the web view's own order, which starts with the shortcut.
    EXPECT_EQ(seen["settings"][0], "server_url") << seen.dump();
}

}  // namespace
}  // namespace orvane::testing::pages
