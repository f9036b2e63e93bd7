// The token store on the real Secret Service (libsecret over D-Bus).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/logging/capture.hpp"
#include "platform/linux/credentials_libsecret.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::token_storage {
namespace {

using spdlog::level::level_enum;

// A keyring prompt needs a display; without one nothing can block on it.
class NoDisplay : public ::testing::Environment {
public:
    void SetUp() override { ::unsetenv("DISPLAY"); }
};
const auto* const kNoDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

std::filesystem::path temp_dir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("orvane-keyring-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Only the private bus of scripts/env/keyring.sh is ever written to.
bool on_test_keyring(std::string& why) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* test_bus = std::getenv("ORVANE_TEST_KEYRING_BUS");
    if (!bus) {
        why = "DBUS_SESSION_BUS_ADDRESS is unset (no Secret Service for this test)";
        return false;
    }
    if (!test_bus || std::strcmp(bus, test_bus) != 0) {
        why = "the session bus is not the private test keyring of scripts/env/keyring.sh";
        return false;
    }
    return true;
}

TEST(TokenStorageKeyring, TokensSurviveAProcessRestart) {
    std::string why;
    if (!on_test_keyring(why)) GTEST_SKIP() << why;
    const auto dir = temp_dir("restart");
    {
        auto first = token_storage_new(dir);
        ASSERT_TRUE(first->keyring_available());
        first->clear_tokens();
        first->save_tokens("acc-你好", "ref-1", "ann@example.com");
    }
    {
        core::logging::CaptureLog capture;
        auto second = token_storage_new(dir);
        EXPECT_TRUE(second->keyring_available());
        EXPECT_EQ(second->get_access_token(), std::optional<std::string>("acc-你好"));
        EXPECT_EQ(second->get_refresh_token(), std::optional<std::string>("ref-1"));
        EXPECT_EQ(second->user_email(), std::optional<std::string>("ann@example.com"));
        EXPECT_EQ(capture.count(level_enum::err, ""), 0u);
        second->clear_tokens();
        EXPECT_TRUE(capture.contains(level_enum::info, "Tokens deleted from keyring"));
    }
    EXPECT_FALSE(token_storage_new(dir)->has_token());
    std::filesystem::remove_all(dir);
}

TEST(TokenStorageKeyring, DeleteOfAMissingEntryIsNoEntry) {
    std::string why;
    if (!on_test_keyring(why)) GTEST_SKIP() << why;
    platform::linux::LibsecretCredentialStore store;
    auto entry = store.entry("com.orvane.desktop.test", "nobody");
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry.value()->delete_secret().status, platform::CredentialStatus::NoEntry);
    EXPECT_EQ(entry.value()->read_secret().status, platform::CredentialStatus::NoEntry);
    ASSERT_EQ(entry.value()->write_secret("s").status, platform::CredentialStatus::Ok);
    auto read = entry.value()->read_secret();
    EXPECT_EQ(read.status, platform::CredentialStatus::Ok);
    EXPECT_EQ(read.secret, "s");
    EXPECT_EQ(entry.value()->delete_secret().status, platform::CredentialStatus::Ok);
}

// With no Secret Service on the bus the store runs from memory. Runs in a
// child process so that its bus address is the only one GLib ever sees.
TEST(TokenStorageKeyringDeathTest, NoSecretServiceFallsBackToMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = temp_dir("nobus");
    EXPECT_EXIT(
        {
            const auto socket = dir / "no-bus-here";
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
            core::logging::CaptureLog capture;
            auto store = token_storage_new(dir);
            bool ok = !store->keyring_available();
            ok = ok && capture.contains(level_enum::warn, "Keyring read test failed: ");
            ok = ok && capture.contains(level_enum::warn,
                                        "System keyring is unavailable. Tokens will only be stored in memory and "
                                        "metadata file.");
            store->save_tokens("a", "r", "e@x");
            ok = ok && store->get_access_token() == std::optional<std::string>("a");
            ok = ok && capture.contains(level_enum::err, "Failed to save tokens to keyring: ");
            ok = ok && std::filesystem::exists(dir / "token_metadata.json");
            std::cerr << (ok ? "fallback works" : "fallback broken") << std::endl;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "fallback works");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::token_storage
