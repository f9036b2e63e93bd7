// The start-up's stores: loaded in their order (their log lines show it), the
// cached token announced but not handed to the REST client.
#include "bootstrap/stores.hpp"

#include <gtest/gtest.h>

#include "api_client/api_client.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "settings/settings_storage.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"

namespace {

using orvane::core::logging::CaptureLog;

TEST(Stores, LoadInOrderAndAnnounceACachedTokenOnly) {
    // The two runs differ only in whether a token was saved, which should add one line at the
    // start of the log and one at the end: six lines with a token, four without.
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached);
        orvane::testing::TempDir dir;
        auto credentials = std::make_shared<orvane::platform::headless::MemoryCredentialStore>();
        {
            // Plays the previous run. It writes through the same folder and credential store that
            // load_stores gets below, and the block ends first, so the token has to be read back
            // and cannot come from this object.
            orvane::token_storage::TokenStorage earlier(dir.path(), credentials);
            if (cached) earlier.save_tokens("access", "refresh", "a@example.com");
            ASSERT_TRUE(orvane::settings::SettingsStorage::load(dir.path())
                            ->set_server_url("https://speech.example")
                            .ok());
        }
        // Empty arrays in all three files give the "Loaded 0" lines expected below.
        orvane::testing::write_file(dir.path() / "history.json", "[]");
        orvane::testing::write_file(dir.path() / "vocabulary.json", "[]");
        orvane::testing::write_file(dir.path() / "power_modes.json", "[]");

        // Opened after the preparation, so lines logged while saving the token and the settings
        // are not counted.
        CaptureLog log;
        const auto stores = orvane::bootstrap::stores::load_stores(
            dir.path(), credentials, orvane::core::fs::DataFolderGuard::Held);
        std::vector<std::string> seen;
        for (const auto& line : log.lines()) {
            // Token storage lines count at every level, those of other targets only from info
            // upwards.
            if (line.level >= spdlog::level::info || line.target == "orvane::token_storage")
                seen.push_back(line.target + ": " + line.message);
        }
        std::vector<std::string> expected;
        if (cached)
            expected.push_back(
                "orvane::token_storage: Loaded token metadata for: Some(\"a@example.com\")");
        expected.insert(expected.end(), {"orvane::history: Loaded 0 history entries",
                                         "orvane::settings: Loaded settings",
                                         "orvane::vocabulary: Loaded 0 vocabulary entries",
                                         "orvane::power_mode: Loaded 0 power mode configurations"});
        if (cached) expected.push_back("orvane::bootstrap::app: Restoring stored token");
        // Comparing whole vectors checks the order and also that no further line passed the
        // filter.
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(stores.token_storage->has_token(), cached);
        // The REST client waits for the first user command to take the token.
        EXPECT_EQ(orvane::testing::sync_await(stores.api_client->get_access_token()), std::nullopt);
    }
}

}  // namespace
