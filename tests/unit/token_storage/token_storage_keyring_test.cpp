// The token store on the real Secret Service (libsecret over D-Bus).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bootstrap/security.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/linux/credentials_libsecret.hpp"
#include "support/sync_await.hpp"
#include "token_storage/token_storage.hpp"

// POSIX leaves this declaration to the program. The dbus-daemon started below is given it, so that
// it inherits this process's environment, PATH included.
extern char** environ;

namespace orvane::token_storage {
namespace {

using spdlog::level::level_enum;

// A keyring prompt needs a display; without one nothing can block on it.
class NoDisplay : public ::testing::Environment {
  public:
    // Runs before the first test. A death test in the threadsafe style starts the test binary
    // again, so its child passes through here too and has no display either.
    void SetUp() override { ::unsetenv("DISPLAY"); }
};
// Registered during static initialisation because an environment has to be added before the tests
// are run. GoogleTest owns the object from here on and deletes it; the pointer exists only to give
// the initialiser something to initialise.
const auto* const kNoDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

// The process id keeps test processes running side by side apart. A threadsafe death test calls
// this again in its child, where the id differs, so parent and child work in different folders.
std::filesystem::path temp_dir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("orvane-keyring-" + std::to_string(::getpid()) + "-" + name);
    // An id can come round again, so a folder left by an earlier process is emptied first;
    // otherwise its metadata file would be read as this test's own. A missing folder is no error
    // here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Only the private bus of scripts/env/keyring.sh is ever written to.
bool on_test_keyring(std::string& why) {
    // Fills why only when it returns false; the callers pass it on as the reason for the skip.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* test_bus = std::getenv("ORVANE_TEST_KEYRING_BUS");
    if (!bus) {
        why = "DBUS_SESSION_BUS_ADDRESS is unset (no Secret Service for this test)";
        return false;
    }
    // The two addresses must be equal to the letter. A developer's desktop session, where only the
    // first variable is set, ends here and the test is skipped before anything is written. The
    // null checks come first because strcmp needs two strings.
    if (!test_bus || std::strcmp(bus, test_bus) != 0) {
        why = "the session bus is not the private test keyring of scripts/env/keyring.sh";
        return false;
    }
    return true;
}

// The restart is played by two stores in one process: the first is destroyed at the end of its
// block, so what the second returns cannot come from the first one's memory. The non-ASCII token
// also checks that UTF-8 bytes come back unchanged.
TEST(TokenStorageKeyring, TokensSurviveAProcessRestart) {
    std::string why;
    if (!on_test_keyring(why)) GTEST_SKIP() << why;
    const auto dir = temp_dir("restart");
    {
        // Stops at once if the keyring is unavailable: the store would then serve from memory and
        // the second block would fail for a misleading reason.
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
    // A third store, since the second could look empty merely because it forgot its own copy. This
    // one shows that the deletion reached what is stored.
    EXPECT_FALSE(token_storage_new(dir)->has_token());
    std::filesystem::remove_all(dir);
}

// The steps depend on their order: the first delete and read need an absent entry, and the closing
// delete leaves it absent for the next run on the same keyring.
TEST(TokenStorageKeyring, DeleteOfAMissingEntryIsNoEntry) {
    std::string why;
    if (!on_test_keyring(why)) GTEST_SKIP() << why;
    platform::linux::LibsecretCredentialStore store;
    auto entry = store.entry("com.orvane.desktop.test", "nobody");
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry.value()->delete_secret().status, platform::CredentialStatus::NoEntry);
    EXPECT_EQ(entry.value()->read_secret().status, platform::CredentialStatus::NoEntry);
    // Asserted rather than expected, as the read and the delete after it mean nothing without a
    // stored secret.
    ASSERT_EQ(entry.value()->write_secret("s").status, platform::CredentialStatus::Ok);
    auto read = entry.value()->read_secret();
    EXPECT_EQ(read.status, platform::CredentialStatus::Ok);
    EXPECT_EQ(read.secret, "s");
    EXPECT_EQ(entry.value()->delete_secret().status, platform::CredentialStatus::Ok);
}

// Two data folders on one Secret Service: each folder its own entry under the
// same service and user name; the default folder takes over the entry stored
// before entries named their folder, and no read or delete of one folder
// touches the other's.
TEST(TokenStorageKeyring, TwoDataFoldersNeverShareAnEntry) {
    std::string why;
    if (!on_test_keyring(why)) GTEST_SKIP() << why;
    const auto dir = temp_dir("folders");
    // The pointer refers to the environment itself and may go stale once HOME is set below, so the
    // value is copied first. An empty optional records that HOME was unset, which is not the same
    // as empty.
    const char* home = std::getenv("HOME");
    const std::optional<std::string> saved_home =
        home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    // Asked for only after HOME points into the temporary folder, so that a default folder derived
    // from HOME lies there and not in the user's real home.
    const auto default_dir = default_data_folder();
    const auto other_dir = dir / "other";
    platform::linux::LibsecretCredentialStore keyring;
    // The entry in its earlier form, named by service and user alone with no folder. The test uses
    // it directly to play the part of a version that stored tokens this way.
    auto unfiled = keyring.entry(kKeyringService, kKeyringUser);
    ASSERT_TRUE(unfiled.ok());
    // The outcome is ignored because a missing entry is as good as a deleted one. With the two
    // calls below, all three entries start out absent.
    unfiled.value()->delete_secret();
    token_storage_new(default_dir)->clear_tokens();
    token_storage_new(other_dir)->clear_tokens();

    // The other folder signs in before the upgraded default folder first starts.
    const std::string earlier = R"({"access_token":"acc-old","refresh_token":"ref-old"})";
    ASSERT_EQ(unfiled.value()->write_secret(earlier).status, platform::CredentialStatus::Ok);
    // The earlier entry belongs to the default folder. A store on another folder must neither
    // report it as its own nor take it over, or the upgrade further down would find nothing.
    EXPECT_FALSE(token_storage_new(other_dir)->has_token());
    token_storage_new(other_dir)->save_tokens("acc-b", "ref-b", "b@example.com");
    // Deleting, writing and reading the earlier entry by service and user
    // name leave the other folder's alone, and the other way round.
    ASSERT_EQ(unfiled.value()->delete_secret().status, platform::CredentialStatus::Ok);
    // Each check builds a new store, so the answer comes from what is stored and not from a copy
    // held by an object that did the saving.
    EXPECT_EQ(token_storage_new(other_dir)->get_access_token(),
              std::optional<std::string>("acc-b"));
    // A libsecret search matches items that carry the given attributes even if they carry more. A
    // lookup by service and user could therefore hit the other folder's entry, which exists at
    // this point; NoEntry shows that it does not.
    EXPECT_EQ(unfiled.value()->read_secret().status, platform::CredentialStatus::NoEntry);
    // The second round writes over an existing item, where a match that is too wide would replace
    // the other folder's secret. The loop also leaves the earlier entry in place, which the
    // upgrade below needs.
    for (int i = 0; i < 2; ++i) {  // created, then replaced
        ASSERT_EQ(unfiled.value()->write_secret(earlier).status, platform::CredentialStatus::Ok);
        EXPECT_EQ(unfiled.value()->read_secret().secret, earlier);
        EXPECT_EQ(token_storage_new(other_dir)->get_access_token(),
                  std::optional<std::string>("acc-b"));
    }

    {
        // The first start of the default folder since the earlier entry was written. It has no
        // entry of its own yet, so acc-old can only come from the earlier one.
        auto upgraded = token_storage_new(default_dir);
        EXPECT_EQ(upgraded->get_access_token(), std::optional<std::string>("acc-old"));
        EXPECT_EQ(upgraded->get_refresh_token(), std::optional<std::string>("ref-old"));
    }
    EXPECT_EQ(unfiled.value()->read_secret().status, platform::CredentialStatus::NoEntry)
        << "moved to the default folder's own entry";
    // With the earlier entry gone, a new store still finds the token, so the move wrote the new
    // entry and did not just keep the tokens in memory.
    EXPECT_EQ(token_storage_new(default_dir)->get_access_token(),
              std::optional<std::string>("acc-old"));

    token_storage_new(default_dir)->save_tokens("acc-a", "ref-a", "a@example.com");
    EXPECT_EQ(token_storage_new(other_dir)->get_access_token(),
              std::optional<std::string>("acc-b"));
    // A log out in the default folder while the other is signed in.
    token_storage_new(default_dir)->clear_tokens();
    EXPECT_FALSE(token_storage_new(default_dir)->has_token());
    EXPECT_EQ(token_storage_new(other_dir)->get_access_token(),
              std::optional<std::string>("acc-b"));
    // Signs in again so that the log out can be tried in the other direction, with the default
    // folder as the one that must keep its tokens.
    token_storage_new(default_dir)->save_tokens("acc-a", "ref-a", "a@example.com");
    token_storage_new(other_dir)->clear_tokens();
    EXPECT_FALSE(token_storage_new(other_dir)->has_token());
    EXPECT_EQ(token_storage_new(default_dir)->get_access_token(),
              std::optional<std::string>("acc-a"));
    token_storage_new(default_dir)->clear_tokens();

    // The environment belongs to the whole process, so tests that run later would otherwise see a
    // HOME inside a folder that is about to be deleted.
    if (saved_home)
        ::setenv("HOME", saved_home->c_str(), 1);
    else
        ::unsetenv("HOME");
    std::filesystem::remove_all(dir);
}

// With no Secret Service on the bus the store runs from memory. Runs in a
// child process so that its bus address is the only one GLib ever sees.
TEST(TokenStorageKeyringDeathTest, NoSecretServiceFallsBackToMemory) {
    // This style runs the test binary afresh for the child instead of continuing from a fork, so
    // the child inherits no GLib threads and no bus connection opened by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = temp_dir("nobus");
    // The block runs in the child, and the parent sees only its exit code and its stderr. Failed
    // EXPECT lines in there would not reach the parent, so the results are gathered in ok, which
    // decides both the code and the printed words. The socket path is never created, so connecting
    // fails at once instead of timing out.
    EXPECT_EXIT(
        {
            const auto socket = dir / "no-bus-here";
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
            core::logging::CaptureLog capture;
            auto store = token_storage_new(dir);
            bool ok = !store->keyring_available();
            ok = ok && capture.contains(level_enum::warn, "Keyring read test failed: ");
            ok =
                ok && capture.contains(
                          level_enum::warn,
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

// A private session bus (a dbus-daemon of this process) on which a second
// connection of ours owns the Secret Service name and drops every call made
// to it: a Secret Service that never answers.
class SilentSecretService {
  public:
    // Each step that fails returns early and leaves owns_name_ false, so a caller has to check
    // ready() before using the address.
    explicit SilentSecretService(const std::filesystem::path& dir) {
        // The daemon's standard output is led into this pipe, which is how its address gets back
        // to us.
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The argument array takes pointers to mutable characters, so the strings are named
        // variables that live until the spawn call has returned.
        std::string program = "dbus-daemon";
        std::string session = "--session";
        // Without this the daemon could move to the background under another process id, and the
        // destructor would signal and wait for the wrong one.
        std::string nofork = "--nofork";
        std::string print = "--print-address=1";
        std::string address = "--address=unix:path=" + (dir / "bus").string();
        char* argv[] = {program.data(), session.data(), nofork.data(),
                        print.data(),   address.data(), nullptr};
        // Returns the error number itself, with 0 for success. The program is looked up on PATH,
        // so a machine without dbus-daemon ends in the branch below.
        const int rc = posix_spawnp(&daemon_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            // The id is not meaningful after a failed spawn; -1 makes the destructor leave it
            // alone.
            daemon_ = -1;
            ::close(out[0]);
            return;
        }
        std::FILE* f = ::fdopen(out[0], "r");
        char line[512] = {};
        // Waits until the daemon prints its address, so no sleeping or polling is needed. Our copy
        // of the write end is closed by now; if it were open, a daemon that died silently would
        // leave this read waiting for ever instead of meeting the end of the file.
        if (std::fgets(line, sizeof line, f)) address_ = line;
        // Closes the read end of the pipe as well, since the stream took over the descriptor.
        std::fclose(f);
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
        if (address_.empty()) return;

        GError* error = nullptr;
        // A connection of its own, not GLib's shared session bus. The store under test thus
        // reaches the bus over a different connection, as a client of a separate service would.
        owner_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!owner_) {
            g_clear_error(&error);
            return;
        }
        // Installed before the name is requested, so no call can arrive under that name and be
        // answered before the filter is there.
        g_dbus_connection_add_filter(owner_, drop_calls, nullptr, nullptr);
        // The filter lets this exchange through: the request is outgoing and its answer is a
        // method return, not a call.
        GVariant* reply = g_dbus_connection_call_sync(
            owner_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // As the request refuses to queue, a name already held by someone else gives 3 (exists)
        // and the service counts as not ready.
        owns_name_ = result == 1;  // primary owner
    }
    ~SilentSecretService() {
        if (owner_) g_object_unref(owner_);
        // The test for a positive id matters: kill with -1 would signal every process this user
        // may signal. The wait afterwards collects the child so that no zombie is left.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }

    bool ready() const { return owns_name_; }
    const std::string& address() const { return address_; }

  private:
    // Method calls to our name vanish: no reply, no error.
    static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                    gpointer) {
        // Without this, GDBus would itself answer a call to an unregistered object with an error,
        // and the caller would fail at once rather than wait for its time-out.
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            // A filter owns the message it is handed. Returning null drops it, so the reference
            // has to be released here; returning the message passes the ownership on.
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    pid_t daemon_ = -1;
    std::string address_;
    GDBusConnection* owner_ = nullptr;
    bool owns_name_ = false;
};

// The Secret Service is there but never answers: the store gives up on it
// within its time-out, counts as unavailable and serves from memory, and no
// call waits longer than that. In a child process, so that this bus is the
// only one GLib ever sees.
TEST(TokenStorageKeyringDeathTest, ASecretServiceThatNeverAnswersCountsAsUnavailable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = temp_dir("silent");
    // With a time-out of 300 ms, bound is 1800 ms. Construction waits twice, so it must take at
    // least 300 ms and less than 3600 ms; the save must stay under 1800 ms. The inner block ends
    // before _Exit, which runs no destructors: that is what lets the service stop its daemon.
    EXPECT_EXIT(
        {
            using Clock = std::chrono::steady_clock;
            constexpr auto timeout = std::chrono::milliseconds(300);
            // Per store call: the time-out, then at most the store's one
            // second of grace for the cancellation to come back.
            constexpr auto bound = timeout + std::chrono::milliseconds(1500);
            bool ok = true;
            auto check = [&](bool condition, const char* what) {
                // Reports a failure and carries on, so one run names every failed condition on
                // stderr; ok never returns to true after a failure.
                if (!condition) std::cerr << "failed: " << what << std::endl;
                ok = ok && condition;
            };
            {
                SilentSecretService service(dir);
                check(service.ready(), "the silent service owns org.freedesktop.secrets");
                ::setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
                core::logging::CaptureLog capture;
                auto credentials =
                    std::make_shared<platform::linux::LibsecretCredentialStore>(timeout);

                const auto start = Clock::now();
                TokenStorage store(dir, credentials);
                const auto built = Clock::now() - start;
                check(!store.keyring_available(), "unavailable");
                // The probe and the token read each wait once.
                check(built >= timeout && built < 2 * bound, "built within two time-outs");
                check(capture.contains(level_enum::warn,
                                       "Keyring read test failed: the Secret Service did not "
                                       "answer within 300 ms"),
                      "the probe names the time-out");
                check(capture.contains(level_enum::warn, "System keyring is unavailable."),
                      "unavailable warning");

                const auto save_start = Clock::now();
                store.save_tokens("a", "r", "e@x");
                check(Clock::now() - save_start < bound, "save within one time-out");
                check(store.get_access_token() == std::optional<std::string>("a"),
                      "access token from memory");
                check(store.get_refresh_token() == std::optional<std::string>("r"),
                      "refresh token from memory");
                check(std::filesystem::exists(dir / "token_metadata.json"),
                      "metadata file written");
            }
            std::cerr << (ok ? "fallback works" : "fallback broken") << std::endl;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "fallback works");
    std::filesystem::remove_all(dir);
}

// A Secret Service that answered the start-up check and then stops
// answering: reads find nothing stored, writes and deletes go to the silent
// service and time out there.
class StopsAnsweringStore : public platform::CredentialStore {
  public:
    explicit StopsAnsweringStore(std::shared_ptr<platform::CredentialStore> silent)
        : silent_(std::move(silent)) {}

    using platform::CredentialStore::entry;
    // Wraps the entry of the silent store under the same name. Declaring this overload would hide
    // the base class's other entry overloads, hence the using line above.
    core::Result<std::unique_ptr<platform::CredentialEntry>> entry(
        const platform::CredentialName& name) override {
        auto real = silent_->entry(name);
        if (!real.ok()) return real;
        // Held as a pointer to the base type, because that is the type the returned Result
        // carries.
        std::unique_ptr<platform::CredentialEntry> wrapped =
            std::make_unique<Entry>(std::move(real).value());
        return wrapped;
    }

  private:
    struct Entry : platform::CredentialEntry {
        explicit Entry(std::unique_ptr<platform::CredentialEntry> real) : real(std::move(real)) {}
        // Answers at once without touching the bus. An absent entry is a proper answer, so the
        // start-up check passes although the service behind it is silent.
        platform::CredentialOutcome read_secret() override {
            return platform::CredentialOutcome::no_entry();
        }
        // Goes to the real entry, so the outcome and its time-out message are those of the
        // libsecret store and not invented by the test.
        platform::CredentialOutcome write_secret(std::string_view secret) override {
            return real->write_secret(secret);
        }
        platform::CredentialOutcome delete_secret() override { return real->delete_secret(); }
        std::unique_ptr<platform::CredentialEntry> real;
    };
    // Shared ownership keeps the silent store alive for as long as this wrapper can be asked for
    // entries.
    std::shared_ptr<platform::CredentialStore> silent_;
};

// A sign-in whose keyring write is never answered keeps its tokens in memory
// and warns the user once, as a store unusable from the start does.
TEST(TokenStorageKeyringDeathTest, AWriteThatIsNeverAnsweredFallsBackToMemoryWithAWarning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = temp_dir("silent-write");
    // The notifier is called once, while the store still counts as available, and sends nothing
    // then. The event expected after save_tokens comes without a second call, so the failed write
    // itself has to set it off. The later update_tokens fails on the same silent service and must
    // leave the count at one while still replacing the tokens in memory.
    EXPECT_EXIT(
        {
            bool ok = true;
            auto check = [&](bool condition, const char* what) {
                if (!condition) std::cerr << "failed: " << what << std::endl;
                ok = ok && condition;
            };
            {
                SilentSecretService service(dir);
                check(service.ready(), "the silent service owns org.freedesktop.secrets");
                ::setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
                core::logging::CaptureLog capture;
                auto silent = std::make_shared<platform::linux::LibsecretCredentialStore>(
                    std::chrono::milliseconds(300));
                auto store = std::make_shared<TokenStorage>(
                    dir, std::make_shared<StopsAnsweringStore>(silent));
                check(store->keyring_available(), "the start-up check passed");
                auto app = std::make_shared<platform::headless::HeadlessApp>();
                testing::sync_await(bootstrap::security::notify_keyring_unavailable(app, store));
                check(app->events_named("security-warning").empty(),
                      "no warning while the store answers");

                store->save_tokens("a", "r", "e@x");
                check(capture.contains(level_enum::err,
                                       "Failed to save tokens to keyring: the Secret Service did "
                                       "not answer within "
                                       "300 ms"),
                      "the failed write is logged");
                check(!store->keyring_available(), "unavailable after the failed write");
                check(store->get_access_token() == std::optional<std::string>("a"),
                      "access token from memory");
                check(store->get_refresh_token() == std::optional<std::string>("r"),
                      "refresh token from memory");
                check(capture.contains(level_enum::warn, "Keyring unavailable, notifying user"),
                      "warning logged");
                const std::vector<std::string> warning{
                    R"({"message":"系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。","type":"keyring_unavailable"})"};
                check(app->events_named("security-warning") == warning, "one security-warning");

                // A refresh that fails the same way does not warn again.
                store->update_tokens("a2", std::string("r2"));
                check(store->get_access_token() == std::optional<std::string>("a2"),
                      "refreshed token in memory");
                check(app->events_named("security-warning").size() == 1, "still one warning");
            }
            std::cerr << (ok ? "fallback works" : "fallback broken") << std::endl;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "fallback works");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::token_storage
