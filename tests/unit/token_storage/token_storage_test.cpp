/*
 * Exercises the token store against an in-memory credential store, a temporary folder and a clock
 * the tests set by hand. A test opens a store, changes it, then compares what the store returns,
 * the keyring secret, the bytes of token_metadata.json and the captured log lines. Opening a
 * second store on the same folder and credentials stands for a restart, because the two stores
 * share nothing but the keyring entry and the file. A derived fixture redirects HOME to check how
 * several data folders share one credential store.
 */
#include "token_storage/token_storage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "core/logging/capture.hpp"
#include "platform/headless/credentials_memory.hpp"

namespace orvane::token_storage {
namespace {

using platform::headless::MemoryCredentialStore;
using spdlog::level::level_enum;

// Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened gives
// an empty string, not a failure of its own.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. The stream is flushed and closed on return, so a store opened
// afterwards sees the new content. The parent folder must already exist.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Owns what outlives a single store: the folder, the credentials and the clock. Stores may come
// and go within a test while these stay, which is what makes a restart possible to imitate.
class TokenStorageTest : public ::testing::Test {
  protected:
    // The folder name combines the process id and the test name, so tests running at the same time
    // in separate processes do not share files. Process ids get reused, so leftovers under the
    // same name are removed first; stale metadata would otherwise be loaded as if this test had
    // written it.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("orvane-tokens-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The clock callback captures the fixture and reads its time on each call, so a test that
    // changes the time also moves the clock of stores already open. Such a store must not outlive
    // the fixture.
    std::unique_ptr<TokenStorage> open() {
        return std::make_unique<TokenStorage>(dir, credentials, [this] { return now; });
    }
    // The secret of this data folder's entry.
    std::optional<std::string> secret(std::string_view user = kKeyringUser) const {
        // The entry is looked up by service, user and folder together. Passing another user, such
        // as "fallback", inspects the entry used when the normal name is refused.
        return credentials->secret(kKeyringService, user, keyring_folder(dir));
    }
    // Counts lines of exactly this level, not of higher ones, and only those logged under the
    // store's own target, so output from other components cannot upset a count of zero. Each
    // comparison adds 0 or 1.
    std::size_t count_level(const core::logging::CaptureLog& log, level_enum level) const {
        std::size_t n = 0;
        for (const auto& l : log.lines())
            n += l.level == level && l.target == "orvane::token_storage";
        return n;
    }

    std::filesystem::path dir;
    // Shared with the stores a test opens, so secrets remain after a store is destroyed.
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    // Seconds, fixed so that expiry values can be written out: tokens saved at 1700000000 expire
    // at 1702592000, which is 2592000 seconds, or 30 days, later.
    std::int64_t now = 1'700'000'000;
};

TEST_F(TokenStorageTest, FirstStartIsSignedOutAvailableAndQuiet) {
    // The capture has to exist before the store is opened, because the lines of interest are
    // logged during construction.
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_TRUE(store->keyring_available());
    EXPECT_FALSE(store->has_token());
    // With no stored expiry the token counts as expired, so a missing value can never pass for a
    // valid sign-in.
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
        // Goes through the captured lines at all levels: neither token may appear in the log, not
        // even in a debug message.
        for (const auto& l : capture.lines()) {
            EXPECT_EQ(l.message.find("acc-1"), std::string::npos) << l.message;
            EXPECT_EQ(l.message.find("ref-1"), std::string::npos) << l.message;
        }
    }
    EXPECT_EQ(secret(),
              std::optional<std::string>(R"({"access_token":"acc-1","refresh_token":"ref-1"})"));
    // Compares the whole text, so key order, two-space indentation and the lack of a final newline
    // are part of the file format being held fixed.
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": \"ann@example.com\",\n  \"expires_at\": 1702592000\n}");

    // The first store and capture ended with the block above, so the values below can only come
    // from the keyring entry and the file.
    core::logging::CaptureLog capture;
    auto again = open();
    EXPECT_EQ(again->get_access_token(), std::optional<std::string>("acc-1"));
    EXPECT_EQ(again->get_refresh_token(), std::optional<std::string>("ref-1"));
    EXPECT_EQ(again->user_email(), std::optional<std::string>("ann@example.com"));
    EXPECT_FALSE(again->is_token_expired());
    // The address is logged, but at debug level only.
    EXPECT_TRUE(capture.contains(level_enum::debug,
                                 R"(Loaded token metadata for: Some("ann@example.com"))"));
    EXPECT_EQ(count_level(capture, level_enum::info), 0u);
}

TEST_F(TokenStorageTest, ExpiryRuleCountsTheMarginAndSaturates) {
    auto store = open();
    store->save_tokens("a", "r", "e");
    // One second before the margin begins the token is still valid; one second later it is
    // expired. The boundary itself therefore counts as expired, although the stored expiry still
    // lies a full margin ahead.
    now += kValiditySecs - kExpiryMarginSecs - 1;
    EXPECT_FALSE(store->is_token_expired());
    now += 1;
    EXPECT_TRUE(store->is_token_expired());

    // Adding 2592000 to a time 100 seconds below the maximum would overflow by 2591900, so the
    // stored expiry must stop at 9223372036854775807. The 100 seconds then left are still more
    // than the margin, hence not expired.
    now = std::numeric_limits<std::int64_t>::max() - 100;
    store->update_tokens("b", std::nullopt);
    EXPECT_FALSE(store->is_token_expired());
    EXPECT_NE(read_file(dir / "token_metadata.json").find("9223372036854775807"),
              std::string::npos);

    // The opposite extreme: expiry and clock both sit at the smallest 64-bit value. Taking the
    // margin off that expiry would overflow, and a wrapped result could look far in the future;
    // the token must come out as expired.
    write_file(dir / "token_metadata.json", R"({"expires_at":-9223372036854775808})");
    now = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(open()->is_token_expired());
}

TEST_F(TokenStorageTest, UpdateWithoutAnyRefreshTokenLeavesTheKeyringAlone) {
    auto store = open();
    store->update_tokens("acc-2", std::nullopt);
    EXPECT_EQ(store->get_access_token(), std::optional<std::string>("acc-2"));
    // Two reads are the only operations recorded since the store was opened, so the update wrote
    // nothing to the keyring. Without a refresh token the access token lives in memory only, while
    // the metadata file below is still written.
    EXPECT_TRUE(credentials->operations() ==
                std::vector<std::string>({"read user_tokens", "read user_tokens"}));
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": null,\n  \"expires_at\": 1702592000\n}");

    // Once a refresh token is known, both tokens are written together as one secret.
    store->update_tokens("acc-3", std::string("ref-3"));
    EXPECT_EQ(secret(),
              std::optional<std::string>(R"({"access_token":"acc-3","refresh_token":"ref-3"})"));
    store->update_tokens("acc-4", std::nullopt);  // keeps the cached refresh token
    EXPECT_EQ(secret(),
              std::optional<std::string>(R"({"access_token":"acc-4","refresh_token":"ref-3"})"));
}

TEST_F(TokenStorageTest, UpdateKeepsTheKnownEmail) {
    auto store = open();
    store->save_tokens("a", "r", "ann@example.com");
    // Moving the clock shows that an update renews the expiry from the current time, 1700000100 +
    // 2592000 = 1702592100, while the address from the earlier save is carried over.
    now += 100;
    store->update_tokens("a2", std::string("r2"));
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": \"ann@example.com\",\n  \"expires_at\": 1702592100\n}");
}

TEST_F(TokenStorageTest, ClearForgetsEverywhere) {
    auto store = open();
    {
        core::logging::CaptureLog capture;
        // Clearing an empty store succeeds: a missing entry is no error, and the message about a
        // keyring deletion appears only when there was something to delete.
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
    // A fresh store confirms that the sign-out holds on disk and in the keyring, not just in the
    // memory of the store that was cleared.
    EXPECT_FALSE(open()->has_token());
}

TEST_F(TokenStorageTest, FailedDeleteBlanksTheSecretSoARestartIsSignedOut) {
    auto store = open();
    store->save_tokens("a", "r", "e@x");
    // Only deletion fails here; writing still works, which is what allows the secret to be
    // overwritten instead.
    credentials->set_script({.delete_failure = "locked"});
    core::logging::CaptureLog capture;
    store->clear_tokens();
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to delete tokens from keyring: locked"));
    // An empty object parses without error and holds no tokens, so the entry that could not be
    // removed no longer signs anyone in.
    EXPECT_EQ(secret(), std::optional<std::string>("{}"));

    credentials->set_script({});
    // A separate capture, so the deletion error logged above is not counted against the restart.
    core::logging::CaptureLog restart;
    auto again = open();
    EXPECT_FALSE(again->has_token());
    EXPECT_FALSE(again->get_refresh_token());
    EXPECT_EQ(count_level(restart, level_enum::err), 0u);
}

TEST_F(TokenStorageTest, EntryRefusedUsesFallbackAndIsUnavailable) {
    // Refuses the normal entry name at creation, which makes the store turn to the fallback name.
    credentials->set_script({.refuse_entry = {{"user_tokens", "bad name"}}});
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_FALSE(store->keyring_available());
    EXPECT_TRUE(capture.contains(level_enum::warn,
                                 "Failed to create keyring entry: bad name, using fallback"));
    EXPECT_TRUE(capture.contains(
        level_enum::warn,
        "System keyring is unavailable. Tokens will only be stored in memory and metadata file."));
    store->save_tokens("a", "r", "e@x");
    // The tokens do reach the fallback entry even though the keyring is reported as unavailable.
    // That flag therefore does not stop writes.
    EXPECT_EQ(secret("fallback"),
              std::optional<std::string>(R"({"access_token":"a","refresh_token":"r"})"));
    EXPECT_TRUE(store->has_token());
}

TEST_F(TokenStorageTest, ProbeFailureIsUnavailableButTokensStayInMemory) {
    // The entry can be created here, but reading and writing it fail. This leads to a warning from
    // the availability test and a separate error from loading the tokens.
    credentials->set_script({.read_failure = "no service", .write_failure = "no service"});
    core::logging::CaptureLog capture;
    auto store = open();
    EXPECT_FALSE(store->keyring_available());
    EXPECT_TRUE(capture.contains(level_enum::warn,
                                 "Keyring read test failed: no service, keyring unavailable"));
    EXPECT_TRUE(capture.contains(level_enum::warn, "System keyring is unavailable."));
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to read from keyring: no service"));

    // The save is still attempted and its failure logged. Memory and the metadata file are updated
    // regardless, so the current session goes on working.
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

// The two tokens are judged separately: a number in place of the access token drops that one and
// keeps the refresh token. Valid JSON that is not an object, such as an array or a string, yields
// no tokens and no error. Only text that is not JSON logs a parse error.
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
        credentials->put(kKeyringService, kKeyringUser, c.secret, keyring_folder(dir));
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_EQ(store->get_access_token(), c.access) << c.secret;
        EXPECT_EQ(store->get_refresh_token(), c.refresh) << c.secret;
        EXPECT_EQ(capture.contains(level_enum::err, "Failed to parse keyring data: "),
                  c.parse_error)
            << c.secret;
        // Bad content does not make the keyring unavailable; that depends on whether the entry can
        // be reached, not on what it holds.
        EXPECT_TRUE(store->keyring_available());
    }
}

TEST_F(TokenStorageTest, MetadataFileForms) {
    {
        // Both fields are optional, so an empty object loads without error, giving no address and
        // an expired token.
        write_file(dir / "token_metadata.json", "{}");
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_TRUE(capture.contains(level_enum::debug, "Loaded token metadata for: None"));
        EXPECT_TRUE(store->is_token_expired());
    }
    // Three ways to be invalid: two objects in a row, a text where a number belongs, and a
    // repeated key. The file is rejected as a whole, so the address "a" is not picked up from the
    // parts that could be read.
    for (std::string bad : {R"({"user_email":"a"}{"user_email":"b"})", R"({"expires_at":"soon"})",
                            R"({"user_email":"a","user_email":"b"})"}) {
        write_file(dir / "token_metadata.json", bad);
        core::logging::CaptureLog capture;
        auto store = open();
        EXPECT_TRUE(capture.contains(level_enum::err, "Failed to parse metadata file: ")) << bad;
        EXPECT_FALSE(store->user_email());
        EXPECT_EQ(read_file(dir / "token_metadata.json"), bad);  // left untouched
    }
    // These bytes can never occur in UTF-8. The problem is reported as a failed read, before any
    // parsing, hence the different message.
    write_file(dir / "token_metadata.json", "\xff\xfe");
    core::logging::CaptureLog capture;
    open();
    EXPECT_TRUE(capture.contains(
        level_enum::err, "Failed to read metadata file: stream did not contain valid UTF-8"));
}

TEST_F(TokenStorageTest, MetadataWriteFailuresAreLoggedAndMemoryKeepsTheValues) {
    // A regular file where a parent folder would be needed makes creating the storage folder fail,
    // without relying on permissions.
    write_file(dir / "blocker", "x");
    TokenStorage store(dir / "blocker" / "sub", credentials, [this] { return now; });
    core::logging::CaptureLog capture;
    store.save_tokens("a", "r", "e@x");
    EXPECT_TRUE(capture.contains(level_enum::err, "Failed to create storage directory: "));
    EXPECT_FALSE(store.is_token_expired());
    EXPECT_EQ(store.user_email(), std::optional<std::string>("e@x"));

    // The counterpart: two missing folder levels are created as needed, and the file is written.
    TokenStorage nested(dir / "new" / "deeper", credentials, [this] { return now; });
    nested.save_tokens("a", "r", "e@x");
    EXPECT_TRUE(std::filesystem::exists(dir / "new" / "deeper" / "token_metadata.json"));
}

// A writer names the sign-in it was started for (a refresh takes it before it
// sends): what happened to the store meanwhile decides whether it may write.
TEST_F(TokenStorageTest, AWriterOfAnEndedSignInWritesNothing) {
    struct Case {
        const char* meanwhile;
        // Runs between taking the sign-in's identity and the late write, in place of whatever
        // another part of the program might do while a refresh is under way.
        std::function<void(TokenStorage&)> happen;
        // What the store holds afterwards, whatever the old writer tried.
        std::optional<std::string> access;
        std::optional<std::string> email;
        // The result expected from the old writer's call: true only if its sign-in is still the
        // current one.
        bool writes;
    };
    const Case cases[] = {
        {"nothing", [](TokenStorage&) {}, "acc-new", "a@x", true},
        {"a log out", [](TokenStorage& s) { s.clear_tokens(); }, std::nullopt, std::nullopt, false},
        {"a log out and a login",
         [](TokenStorage& s) {
             s.clear_tokens();
             const SignIn b = s.begin_sign_in();
             ASSERT_TRUE(s.save_tokens(b, "acc-b", "ref-b", "b@x"));
         },
         "acc-b", "b@x", false},
        // The login has not been answered yet: the old sign-in is over all
        // the same, and keeps what it had until the new one is kept.
        {"a login that began", [](TokenStorage& s) { s.begin_sign_in(); }, "acc-a", "a@x", false},
    };
    for (const auto& c : cases) {
        // Each case runs twice, because a refresh can end in two kinds of write: new tokens when
        // it succeeds, or clearing the store when it is refused. Both must respect the identity.
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.meanwhile) +
                         (refused ? ", then a refused refresh" : ", then a refresh"));
            // Folder and credentials start afresh in each round, before the store is opened;
            // otherwise tokens of the previous round would be loaded.
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            credentials = std::make_shared<MemoryCredentialStore>();
            auto store = open();
            store->save_tokens("acc-a", "ref-a", "a@x");
            // Identity and refresh token come from one call, so they belong to the same sign-in.
            // Two separate calls could straddle a new login and pair the old token with the new
            // identity.
            const auto [sign_in, refresh] = store->refresh_token_of_sign_in();
            EXPECT_EQ(refresh, std::optional<std::string>("ref-a"));
            c.happen(*store);

            const bool wrote =
                refused ? store->clear_tokens(sign_in)
                        : store->update_tokens(sign_in, "acc-new", std::string("ref-new"));
            EXPECT_EQ(wrote, c.writes);
            // The table lists the outcome of a successful refresh. A refused one empties the
            // store, but only when it is allowed to write; in the other cases the table's values
            // stand for both kinds.
            const bool cleared = refused && c.writes;
            const auto access = cleared ? std::nullopt : c.access;
            const auto email = cleared ? std::nullopt : c.email;
            // Memory, the keyring entry and the file tell the same, also
            // after a restart.
            const auto restarted = open();
            for (const TokenStorage* s : {store.get(), restarted.get()}) {
                EXPECT_EQ(s->get_access_token(), access);
                EXPECT_EQ(s->user_email(), email);
            }
            EXPECT_EQ(secret().has_value(), access.has_value()) << secret().value_or("");
            if (access) EXPECT_NE(secret()->find(*access), std::string::npos) << *secret();
            // The file exists exactly when tokens are held. After a login that merely began, it is
            // still there with the old address.
            EXPECT_EQ(std::filesystem::exists(dir / "token_metadata.json"), access.has_value());
        }
    }
}

TEST_F(TokenStorageTest, EveryLoginRegistrationAndLogoutIsANewSignIn) {
    auto store = open();
    std::set<SignIn> seen{store->sign_in()};
    // Reports whether the current identity is new, and records it at the same time. An identity
    // that came back after being replaced would thus be noticed too, not just one equal to its
    // predecessor.
    auto fresh = [&] { return seen.insert(store->sign_in()).second; };
    const SignIn began = store->begin_sign_in();
    EXPECT_TRUE(fresh());
    EXPECT_TRUE(store->save_tokens(began, "a", "r", "e@x"));
    EXPECT_FALSE(fresh()) << "keeping the answer is the same sign-in";
    EXPECT_TRUE(store->update_tokens(began, "a2", std::nullopt));
    EXPECT_FALSE(fresh()) << "a refresh is the same sign-in";
    store->clear_tokens();
    EXPECT_TRUE(fresh());
    // Saving without naming an identity starts a new sign-in, unlike the save above that named the
    // one already begun.
    store->save_tokens("b", "r", "f@x");  // a login of its own
    EXPECT_TRUE(fresh());
    // The older identity is refused, even by a second logout of it.
    EXPECT_FALSE(store->save_tokens(began, "a", "r", "e@x"));
    EXPECT_FALSE(store->clear_tokens(began));
    // Neither refused call touched the newer login's tokens.
    EXPECT_EQ(store->get_access_token(), std::optional<std::string>("b"));
}

// After a start without metadata the refresh of the current sign-in still
// writes a file whose address is null.
TEST_F(TokenStorageTest, ARefreshOfTheCurrentSignInAfterAStartWithoutMetadataWritesANullAddress) {
    // Only the secret is planted, with no metadata file, so the store starts signed in but without
    // an address.
    credentials->put(kKeyringService, kKeyringUser, R"({"access_token":"a","refresh_token":"r"})",
                     keyring_folder(dir));
    auto store = open();
    ASSERT_TRUE(store->has_token());
    const auto [sign_in, refresh] = store->refresh_token_of_sign_in();
    ASSERT_TRUE(store->update_tokens(sign_in, "a2", std::string("r2")));
    EXPECT_EQ(read_file(dir / "token_metadata.json"),
              "{\n  \"user_email\": null,\n  \"expires_at\": 1702592000\n}");
}

// Two data folders on one credential store: each its own entry; the default
// folder also reads (and moves to its own name) the entry of the time before
// entries named their folder, and its log out removes that entry too.
class TokenStorageFoldersTest : public TokenStorageTest {
  protected:
    // The order matters: the base creates the folder first, and HOME must point into it before the
    // default folder is worked out, or the tests would use the real user's data folder. The old
    // value is copied into a string because setenv may invalidate the pointer from getenv.
    void SetUp() override {
        TokenStorageTest::SetUp();
        const char* home = std::getenv("HOME");
        saved_home = home ? std::optional<std::string>(home) : std::nullopt;
        ::setenv("HOME", (dir / "home").c_str(), 1);
        default_dir = default_data_folder();
        other_dir = dir / "other";
    }
    // HOME belongs to the whole process, so it is put back for later tests. A variable that was
    // unset is removed again, since an empty value is not the same as none.
    void TearDown() override {
        if (saved_home)
            ::setenv("HOME", saved_home->c_str(), 1);
        else
            ::unsetenv("HOME");
        TokenStorageTest::TearDown();
    }
    std::unique_ptr<TokenStorage> open_in(const std::filesystem::path& folder) {
        return std::make_unique<TokenStorage>(folder, credentials, [this] { return now; });
    }
    // Looks up the entry that carries no folder, the form used before entries named theirs.
    std::optional<std::string> unfiled() const {
        return credentials->secret(kKeyringService, kKeyringUser);
    }

    std::optional<std::string> saved_home;
    std::filesystem::path default_dir;
    std::filesystem::path other_dir;
};

TEST_F(TokenStorageFoldersTest, EachFolderKeepsItsOwnSignIn) {
    EXPECT_EQ(default_dir, dir / "home" / ".local" / "share" / "orvane");
    // These stores are temporaries destroyed at the end of the statement, so each later check
    // loads from the credential store and not from memory.
    open_in(default_dir)->save_tokens("acc-a", "ref-a", "a@x");
    open_in(other_dir)->save_tokens("acc-b", "ref-b", "b@x");
    EXPECT_EQ(open_in(default_dir)->get_access_token(), std::optional<std::string>("acc-a"));
    EXPECT_EQ(open_in(other_dir)->get_access_token(), std::optional<std::string>("acc-b"));
    // Another spelling of a folder is the same folder.
    EXPECT_EQ(open_in(other_dir / ".." / "other" / "")->get_access_token(),
              std::optional<std::string>("acc-b"));

    // Logging out is tried in both directions, as the default folder's log out also removes the
    // entry without a folder and must still spare the other one.
    open_in(other_dir)->clear_tokens();
    EXPECT_EQ(open_in(default_dir)->get_access_token(), std::optional<std::string>("acc-a"));
    open_in(other_dir)->save_tokens("acc-b", "ref-b", "b@x");
    open_in(default_dir)->clear_tokens();
    EXPECT_FALSE(open_in(default_dir)->has_token());
    EXPECT_EQ(open_in(other_dir)->get_access_token(), std::optional<std::string>("acc-b"));
}

TEST_F(TokenStorageFoldersTest, TheEntryOfBeforeFoldersBelongsToTheDefaultFolderOnly) {
    const std::string earlier = R"({"access_token":"acc-old","refresh_token":"ref-old"})";
    credentials->put(kKeyringService, kKeyringUser, earlier);
    EXPECT_FALSE(open_in(other_dir)->has_token());
    EXPECT_EQ(unfiled(), earlier) << "another folder leaves it alone";

    // Opening the store is enough to move the entry; no save is needed. This store is kept for the
    // log out further down.
    auto upgraded = open_in(default_dir);
    EXPECT_EQ(upgraded->get_access_token(), std::optional<std::string>("acc-old"));
    EXPECT_EQ(upgraded->get_refresh_token(), std::optional<std::string>("ref-old"));
    EXPECT_FALSE(unfiled()) << "moved to the default folder's own name";
    // The secret arrives under the new name byte for byte, so the move does not rewrite its
    // content.
    EXPECT_EQ(credentials->secret(kKeyringService, kKeyringUser, keyring_folder(default_dir)),
              earlier);
    EXPECT_TRUE(open_in(default_dir)->has_token());

    // A log out in the default folder removes an earlier entry that came back
    // (a move that could not be completed), so the next start is signed out.
    open_in(other_dir)->save_tokens("acc-b", "ref-b", "b@x");
    // Puts the earlier entry back beside the moved one. If the log out removed only the folder's
    // own entry, the next start would find this one, move it again and be signed in with the old
    // tokens.
    credentials->put(kKeyringService, kKeyringUser, earlier);
    upgraded->clear_tokens();
    EXPECT_FALSE(unfiled());
    EXPECT_FALSE(open_in(default_dir)->has_token());
    EXPECT_EQ(open_in(other_dir)->get_access_token(), std::optional<std::string>("acc-b"));
}

}  // namespace
}  // namespace orvane::token_storage
