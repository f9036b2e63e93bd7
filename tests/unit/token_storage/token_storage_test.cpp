#include "token_storage/token_storage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/logging/capture.hpp"
#include "platform/headless/credentials_memory.hpp"

namespace orvane::token_storage {
namespace {

using platform::headless::MemoryCredentialStore;
using spdlog::level::level_enum;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

class TokenStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("orvane-tokens-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::unique_ptr<TokenStorage> open() {
        return std::make_unique<TokenStorage>(dir, credentials, [this] { return now; });
    }
    std::optional<std::string> secret(std::string_view user = kKeyringUser) const {
        return credentials->secret(kKeyringService, user);
    }
    std::size_t count_level(const core::logging::CaptureLog& log, level_enum level) const {
        std::size_t n = 0;
        for (const auto& l : log.lines()) n += l.level == level && l.target == "orvane::token_storage";
        return n;
    }

    std::filesystem::path dir;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::int64_t now = 1'700'000'000;
};

TEST_F(TokenStorageTest, FirstStartIsSignedOutAvailableAndQuiet) {
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_TRUE(store->keyring_available());
    EXPECT_FALSE(store->has_token());
    EXPECT_TRUE(store->is_token_expired());
    EXPECT_EQ(count_level(capture, level_enum::err), 0u);
    EXPECT_EQ(count_level(capture, level_enum::warn), 0u);
}

TEST_F(TokenStorageTest, SavedTokensSurviveARestartWithExactBytes) {
    {
        core::logging::CaptureLog capture;
        auto store = open();
        store->save_tokens("acc-1", "ref-1", "ann@example.com");
        EXPECT_TRUE(capture.contains(level_enum::info, "Tokens saved to keyring"));
        for (const auto& l : capture.lines()) {
            EXPECT_EQ(l.message.find("acc-1"), std::string::npos) << l.message;
            EXPECT_EQ(l.message.find("ref-1"), std::string::npos) << l.message;
        }
    }
    EXPECT_EQ(secret(), std::optional<std::string>(R"({"access_token":"acc-1","refresh_token":"ref-1"})"));
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": \"ann@example.com\",\n  \"expires_at\": 1702592000\n}");

    core::logging::CaptureLog capture;
    auto again = open();
    EXPECT_EQ(again->get_access_token(), std::optional<std::string>("acc-1"));
    EXPECT_EQ(again->get_refresh_token(), std::optional<std::string>("ref-1"));
    EXPECT_EQ(again->user_email(), std::optional<std::string>("ann@example.com"));
    EXPECT_FALSE(again->is_token_expired());
    // The address is logged, but at debug level only.
    EXPECT_TRUE(capture.contains(level_enum::debug, R"(Loaded token metadata for: Some("ann@example.com"))"));
    EXPECT_EQ(count_level(capture, level_enum::info), 0u);
}

TEST_F(TokenStorageTest, ExpiryRuleCountsTheMarginAndSaturates) {
    auto store = open();
    store->save_tokens("a", "r", "e");
    now += kValiditySecs - kExpiryMarginSecs - 1;
    EXPECT_FALSE(store->is_token_expired());
    now += 1;
    EXPECT_TRUE(store->is_token_expired());

    now = std::numeric_limits<std::int64_t>::max() - 100;
    store->update_tokens("b", std::nullopt);
    EXPECT_FALSE(store->is_token_expired());
    EXPECT_NE(read_file(dir / "token_metadata.json").find("9223372036854775807"), std::string::npos);

    write_file(dir / "token_metadata.json", R"({"expires_at":-9223372036854775808})");
    now = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(open()->is_token_expired());
}

TEST_F(TokenStorageTest, UpdateWithoutAnyRefreshTokenLeavesTheKeyringAlone) {
    auto store = open();
    store->update_tokens("acc-2", std::nullopt);
    EXPECT_EQ(store->get_access_token(), std::optional<std::string>("acc-2"));
    EXPECT_TRUE(credentials->operations() == std::vector<std::string>({"read user_tokens", "read user_tokens"}));
    EXPECT_EQ(read_file(dir / "token_metadata.json"), "{\n  \"user_email\": null,\n  \"expires_at\": 1702592000\n}");

    store->update_tokens("acc-3", std::string("ref-3"));
    EXPECT_EQ(secret(), std::optional<std::string>(R"({"access_token":"acc-3","refresh_token":"ref-3"})"));
    store->update_tokens("acc-4", std::nullopt);  // keeps the cached refresh token
    EXPECT_EQ(secret(), std::optional<std::string>(R"({"access_token":"acc-4","refresh_token":"ref-3"})"));
}

TEST_F(TokenStorageTest, UpdateKeepsTheKnownEmail) {
    auto store = open();
    store->save_tokens("a", "r", "ann@example.com");
    now += 100;
    store->update_tokens("a2", std::string("r2"));
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": \"ann@example.com\",\n  \"expires_at\": 1702592100\n}");
}

TEST_F(TokenStorageTest, ClearForgetsEverywhere) {
    auto store = open();
    {
        core::logging::CaptureLog capture;
        store->clear_tokens();  // nothing stored yet
        EXPECT_TRUE(capture.contains(level_enum::info, "Tokens cleared"));
        EXPECT_FALSE(capture.contains(level_enum::info, "Tokens deleted from keyring"));
        EXPECT_EQ(count_level(capture, level_enum::err), 0u);
    }
    store->save_tokens("a", "r", "e@x");
    core::logging::CaptureLog capture;
    store->clear_tokens();
    EXPECT_TRUE(capture.contains(level_enum::info, "Tokens deleted from keyring"));
    EXPECT_FALSE(store->has_token());
    EXPECT_FALSE(store->user_email());
    EXPECT_TRUE(store->is_token_expired());
    EXPECT_FALSE(secret());
    EXPECT_FALSE(std::filesystem::exists(dir / "token_metadata.json"));
    EXPECT_FALSE(open()->has_token());
}

TEST_F(TokenStorageTest, FailedDeleteBlanksTheSecretSoARestartIsSignedOut) {
    auto store = open();
    store->save_tokens("a", "r", "e@x");
    credentials->set_script({.delete_failure = "locked"});
    core::logging::CaptureLog capture;
    store->clear_tokens();
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to delete tokens from keyring: locked"));
    EXPECT_EQ(secret(), std::optional<std::string>("{}"));

    credentials->set_script({});
    core::logging::CaptureLog restart;
    auto again = open();
    EXPECT_FALSE(again->has_token());
    EXPECT_FALSE(again->get_refresh_token());
    EXPECT_EQ(count_level(restart, level_enum::err), 0u);
}

TEST_F(TokenStorageTest, EntryRefusedUsesFallbackAndIsUnavailable) {
    credentials->set_script({.refuse_entry = {{"user_tokens", "bad name"}}});
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_FALSE(store->keyring_available());
    EXPECT_TRUE(capture.contains(level_enum::warn, "Failed to create keyring entry: bad name, using fallback"));
    EXPECT_TRUE(capture.contains(level_enum::warn,
                                 "System keyring is unavailable. Tokens will only be stored in memory and metadata file."));
    store->save_tokens("a", "r", "e@x");
    EXPECT_EQ(secret("fallback"), std::optional<std::string>(R"({"access_token":"a","refresh_token":"r"})"));
    EXPECT_TRUE(store->has_token());
}

TEST_F(TokenStorageTest, ProbeFailureIsUnavailableButTokensStayInMemory) {
    credentials->set_script({.read_failure = "no service", .write_failure = "no service"});
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_FALSE(store->keyring_available());
    EXPECT_TRUE(capture.contains(level_enum::warn, "Keyring read test failed: no service, keyring unavailable"));
    EXPECT_TRUE(capture.contains(level_enum::warn, "System keyring is unavailable."));
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to read from keyring: no service"));

    store->save_tokens("a", "r", "e@x");
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to save tokens to keyring: no service"));
    EXPECT_EQ(store->get_access_token(), std::optional<std::string>("a"));
    EXPECT_TRUE(std::filesystem::exists(dir / "token_metadata.json"));

    // The next run finds the e-mail but no tokens: signed out.
    credentials->set_script({});
    auto again = open();
    EXPECT_FALSE(again->has_token());
    EXPECT_EQ(again->user_email(), std::optional<std::string>("e@x"));
}

TEST_F(TokenStorageTest, SecretForms) {
    struct Case {
        std::string secret;
        std::optional<std::string> access;
        std::optional<std::string> refresh;
        bool parse_error;
    };
    const Case cases[] = {
        {R"({"access_token":"a"})", "a", std::nullopt, false},
        {R"({"access_token":1,"refresh_token":"r"})", std::nullopt, "r", false},
        {R"(["a","r"])", std::nullopt, std::nullopt, false},
        {R"("text")", std::nullopt, std::nullopt, false},
        {"not json", std::nullopt, std::nullopt, true},
        {"{}", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        credentials->put(kKeyringService, kKeyringUser, c.secret);
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_EQ(store->get_access_token(), c.access) << c.secret;
        EXPECT_EQ(store->get_refresh_token(), c.refresh) << c.secret;
        EXPECT_EQ(capture.contains(level_enum::err, "Failed to parse keyring data: "), c.parse_error) << c.secret;
        EXPECT_TRUE(store->keyring_available());
    }
}

TEST_F(TokenStorageTest, MetadataFileForms) {
    {
        write_file(dir / "token_metadata.json", "{}");
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_TRUE(capture.contains(level_enum::debug, "Loaded token metadata for: None"));
        EXPECT_TRUE(store->is_token_expired());
    }
    for (std::string bad : {R"({"user_email":"a"}{"user_email":"b"})", R"({"expires_at":"soon"})",
                            R"({"user_email":"a","user_email":"b"})"}) {
        write_file(dir / "token_metadata.json", bad);
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_TRUE(capture.contains(level_enum::err, "Failed to parse metadata file: ")) << bad;
        EXPECT_FALSE(store->user_email());
        EXPECT_EQ(read_file(dir / "token_metadata.json"), bad);  // left untouched
    }
    write_file(dir / "token_metadata.json", "\xff\xfe");
    core::logging::CaptureLog capture;
    open();
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to read metadata file: stream did not contain valid UTF-8"));
}

TEST_F(TokenStorageTest, MetadataWriteFailuresAreLoggedAndMemoryKeepsTheValues) {
    write_file(dir / "blocker", "x");
    TokenStorage store(dir / "blocker" / "sub", credentials, [this] { return now; });
    core::logging::CaptureLog capture;
    store.save_tokens("a", "r", "e@x");
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to create storage directory: "));
    EXPECT_FALSE(store.is_token_expired());
    EXPECT_EQ(store.user_email(), std::optional<std::string>("e@x"));

    TokenStorage nested(dir / "new" / "deeper", credentials, [this] { return now; });
    nested.save_tokens("a", "r", "e@x");
    EXPECT_TRUE(std::filesystem::exists(dir / "new" / "deeper" / "token_metadata.json"));
}

}  // namespace
}  // namespace orvane::token_storage
