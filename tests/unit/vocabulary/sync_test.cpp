/*
 * Runs the vocabulary sync command against a fake service and checks both ends: the headers and
 * body that the service receives, and the result, entries, stored time, log lines and sign-in
 * state left behind. A test fills the store, scripts an answer on the sync endpoint or the REST
 * fake, then calls sync(). A good answer is merged into the entries and its time is kept for the
 * next request. The failures tested here leave both files as they were, and a refused token also
 * signs the user out.
 */
#include <gtest/gtest.h>

#include "api_client/api_client.hpp"
#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "commands/vocabulary.hpp"
#include "commands/vocabulary_sync.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/fake_vocabulary_sync.hpp"
#include "support/sync_await.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::vocabulary {
namespace {

using core::logging::CaptureLog;
using nlohmann::json;
using orvane::testing::FakeVocabularySync;
using orvane::testing::sync_await;
using test::read_file;
using test::write_file;
namespace cmd = commands::vocabulary;

constexpr const char* kEmail = "ann@example.com";
// Granted on the REST fake and saved in the token storage during SetUp, so both sides agree until
// a test scripts a refusal or clears the tokens.
constexpr const char* kToken = "vocab-token";

// The whole path over 127.0.0.1: the REST client, the fake service with its
// REST handler (which judges the bearer token) and the sync endpoint in front.
class VocabularySyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rest.add_account({kEmail, "pw", "u1", std::nullopt, "free"});
        rest.grant_access_token(kEmail, kToken);
        service.set_http_handler(endpoint.handler(rest.handler()));
        state.token_storage->save_tokens(kToken, "refresh", kEmail);
    }

    // Waits for the command to finish, so a test can check files, events and logs right after the
    // call.
    core::Result<json> sync() { return sync_await(cmd::sync_vocabulary(app, state, tray)); }

    void add(const std::string& term, const std::string& category) {
        ASSERT_TRUE(
            cmd::add_vocabulary(store.store, term, category, std::nullopt, std::nullopt).ok());
    }

    // The files as they stand, to show a failure left them alone.
    std::pair<std::string, std::string> files() const {
        return {read_file(store.file()), std::filesystem::exists(store.sync_file())
                                             ? read_file(store.sync_file())
                                             : std::string("<none>")};
    }

    void check_unauthorized(int status);
    // Signing out has to reach the token storage, the API client's own access token, the
    // "auth-changed" event and the tray. The event list is compared whole and the refresh count
    // exactly, so signing out twice would fail as well.
    void expect_signed_out() {
        EXPECT_FALSE(state.token_storage->has_token());
        EXPECT_FALSE(sync_await(state.api_client->get_access_token()));
        EXPECT_EQ(app.events_named("auth-changed"),
                  std::vector<std::string>{R"({"email":null,"isLoggedIn":false})"});
        EXPECT_EQ(tray.refresh_count(), 1u);
    }
    // Looks for the absence of side effects too: a token that is still stored is not enough if an
    // event was sent or the tray was refreshed.
    void expect_still_signed_in() {
        EXPECT_TRUE(state.token_storage->has_token());
        EXPECT_TRUE(app.events_named("auth-changed").empty());
        EXPECT_EQ(tray.refresh_count(), 0u);
    }

    test::StoreFixture store;
    orvane::testing::FakeRest rest;
    FakeVocabularySync endpoint;
    orvane::testing::FakeService service{orvane::testing::FakeService::Options{}};
    std::shared_ptr<platform::headless::MemoryCredentialStore> credentials =
        std::make_shared<platform::headless::MemoryCredentialStore>();
    // Members are initialized in the order of their declaration, and this lambda runs at once. It
    // reads store, service and credentials, so those three must stay declared above it.
    std::shared_ptr<application::state::AppState> record = [this] {
        orvane::testing::AppStateOptions options;
        options.stores.api_client = std::make_shared<api_client::ApiClient>(service.base_url());
        options.stores.settings = settings::SettingsStorage::load(store.data);
        options.stores.token_storage =
            std::make_shared<token_storage::TokenStorage>(store.data, credentials);
        // The state shares the fixture's store, so entries added through store.store are the ones
        // that the command sends.
        options.stores.vocabulary = store.store;
        return orvane::testing::make_app_state(std::move(options));
    }();
    // Bound to the object that record owns, so it must stay declared after record.
    application::state::AppState& state = *record;
    platform::headless::HeadlessApp app;
    application::services::HeadlessTrayMenu tray;
};

TEST_F(VocabularySyncTest, FirstSyncSendsEverythingWithoutSyncTime) {
    add("abc", "term");
    add("Alice", "name");
    // The final false switches the second entry off. The request below must still contain it, with
    // enabled set to false.
    ASSERT_TRUE(cmd::update_vocabulary(store.store, *store.store->get_all()[1].id, "Alice", "name",
                                       std::nullopt, std::nullopt, false)
                    .ok());
    endpoint.script(
        FakeVocabularySync::changes(json::array(), json::array(), "2026-12-15T12:00:00Z"));

    CaptureLog log;
    auto r = sync();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(core::json::to_compact(r.value()),
              R"({"count":2,"success":true,"sync_time":"2026-12-15T12:00:00Z"})");

    ASSERT_EQ(endpoint.requests().size(), 1u);
    const auto request = endpoint.requests()[0];
    EXPECT_EQ(request.header("Authorization"),
              std::optional<std::string>(std::string("Bearer ") + kToken));
    EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("application/json"));
    const auto all = store.store->get_all();
    // Compared as raw text, so the key order is fixed too. Usage counts and times are not sent,
    // unset optional fields are left out, but a missing sync time is sent as an explicit null.
    EXPECT_EQ(request.body,
              R"({"local_changes":[{"id":")" + *all[0].id +
                  R"(","term":"abc","category":"term","enabled":true},{"id":")" + *all[1].id +
                  R"(","term":"Alice","category":"name","enabled":false}],"last_sync_time":null})");
    EXPECT_EQ(read_file(store.sync_file()), R"({"last_sync_at":"2026-12-15T12:00:00Z"})");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Vocabulary sync successful"));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "Syncing vocabulary with server"));
    expect_still_signed_in();

    // The next request carries the stored time back.
    ASSERT_TRUE(sync().ok());
    EXPECT_EQ(endpoint.request_bodies().at(1)["last_sync_time"], "2026-12-15T12:00:00Z");
    // The one scripted answer was used by the first sync. For the second the fake supplies its
    // own, whose time is "sync-1".
    EXPECT_EQ(read_file(store.sync_file()), R"({"last_sync_at":"sync-1"})");
}

TEST_F(VocabularySyncTest, MergeWithServerChangesAndDeletions) {
    // The three local entries each meet a different fate: "keep" is not mentioned by the service,
    // "gone" is deleted and "edit" is changed.
    store.load_from(
        R"([{"id":"keep","term":"keep","category":"term","usage_count":3,"created_at":5,"updated_at":6},
                        {"id":"gone","term":"gone","category":"term"},
                        {"id":"edit","term":"old","category":"term","created_at":7,"updated_at":8}])");
    // The state took its store pointer when it was built, before this load, so it has to be
    // pointed at the loaded store.
    state.vocabulary = store.store;
    write_file(store.sync_file(), R"({"last_sync_at":"t1"})");
    // "edit" matches a local id and is updated in place, while "srv" and the entry without an id
    // are appended. The category is read without regard to case, the unknown "slang" falls back to
    // Term with a warning, and the created_at of the wrong type does not make the answer fail.
    endpoint.script(FakeVocabularySync::changes(
        json::parse(
            R"([{"id":"edit","term":"new","display_as":"NEW","category":"Correction","enabled":false,"created_at":"x"},
                        {"id":"srv","term":"from server","category":"slang","enabled":true,"note":"n"},
                        {"term":"no id","category":"name","enabled":true}])"),
        json::parse(R"(["gone","unknown"])"), "t2"));

    CaptureLog log;
    auto r = sync();
    ASSERT_TRUE(r.ok()) << r.error();
    // The count is the size of the merged list: 3 local entries, less "gone", plus 2 new ones,
    // make 4. Deleting the id "unknown", which is not stored, changes nothing.
    EXPECT_EQ(r.value(), json::parse(R"({"count":4,"success":true,"sync_time":"t2"})"));
    EXPECT_EQ(endpoint.request_bodies().at(0)["last_sync_time"], "t1");
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Failed to parse category 'slang': 未知分类: slang"));

    // Loaded afresh from disk, so these checks cover what the sync saved and not just what it
    // holds in memory.
    const auto all = VocabularyStorage::load(store.data)->get_all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].usage_count, 3u);
    EXPECT_EQ(all[1].id, std::string("edit"));
    EXPECT_EQ(all[1].term, "new");
    EXPECT_EQ(all[1].category, VocabularyCategory::Correction);
    EXPECT_FALSE(all[1].enabled);
    // Both times are the local ones: the merge neither takes the service's created_at nor moves
    // updated_at forward.
    EXPECT_EQ(all[1].created_at, 7u);
    EXPECT_EQ(all[1].updated_at, 8u);
    EXPECT_EQ(all[2].category, VocabularyCategory::Term);
    // An entry first seen in an answer has no local times to keep and gets 0.
    EXPECT_EQ(all[2].created_at, 0u);
    EXPECT_FALSE(all[3].id);
    EXPECT_EQ(read_file(store.sync_file()), R"({"last_sync_at":"t2"})");
}

TEST_F(VocabularySyncTest, ClearedVocabularyGetsTheServiceEntriesBack) {
    add("a", "term");
    store.store->save_sync_time("t1");
    ASSERT_TRUE(cmd::clear_vocabulary(store.store).ok());
    endpoint.script(FakeVocabularySync::changes(
        json::parse(R"([{"id":"a1","term":"a","category":"term","enabled":true}])"), json::array(),
        "t3"));
    ASSERT_TRUE(sync().ok());
    // "t1" was saved before the clear, yet the request carries null: clearing the vocabulary also
    // forgets the sync time. The request therefore looks like a first sync, and the entry in the
    // answer is added again.
    EXPECT_EQ(endpoint.requests().at(0).body, R"({"local_changes":[],"last_sync_time":null})");
    EXPECT_EQ(store.store->get_all().size(), 1u);
}

// Every failure leaves both files as they were.
TEST_F(VocabularySyncTest, FailuresAndTheirTexts) {
    add("abc", "term");
    store.store->save_sync_time("t1");
    // Taken after the setup, so it contains one entry and the time "t1"; each row must leave
    // exactly this.
    const auto before = files();

    struct Case {
        const char* name;
        FakeVocabularySync::Answer answer;
        // Compared as a prefix, so a row may stop where the parser's own wording begins.
        std::string rejection;
        bool signs_out;
        // Null means that no error line at all may be logged.
        const char* error_log;
    };
    // There are two kinds of failure here. A 500 passes its body on in the rejection and logs an
    // error, even if the body is empty. An answer that cannot be decoded is rejected with a parse
    // message and logs no error.
    const Case cases[] = {
        {"500 with a body",
         {500, "database down", {}},
         "同步失败: database down",
         false,
         "Vocabulary sync failed: database down"},
        {"500 empty", {500, "", {}}, "同步失败: ", false, "Vocabulary sync failed: "},
        {"missing deleted_ids",
         FakeVocabularySync::json(json::parse(R"({"server_changes":[],"sync_time":"t"})")),
         "解析响应失败: missing field `deleted_ids`", false, nullptr},
        {"entry without enabled",
         FakeVocabularySync::json(json::parse(
             R"({"server_changes":[{"term":"x","category":"term"}],"deleted_ids":[],"sync_time":"t"})")),
         "解析响应失败: missing field `enabled`", false, nullptr},
        {"not JSON", {200, "<html>", {}}, "解析响应失败: ", false, nullptr},
    };
    for (const auto& c : cases) {
        // Adds the row's name to every failure below, including those raised inside
        // expect_still_signed_in.
        SCOPED_TRACE(c.name);
        CaptureLog log;
        endpoint.script(c.answer);
        auto r = sync();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().substr(0, c.rejection.size()), c.rejection);
        if (c.error_log) {
            EXPECT_TRUE(log.contains(spdlog::level::err, c.error_log));
        } else {
            EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
        }
        EXPECT_EQ(files(), before);
        // The files alone would not show a half-applied merge in memory.
        EXPECT_EQ(store.store->get_all().size(), 1u);
        expect_still_signed_in();
    }
}

// A refused token (401 or 403): signed out, the body in the rejection.
void VocabularySyncTest::check_unauthorized(int status) {
    add("abc", "term");
    const auto before = files();
    // Scripted on the REST fake, which judges the token, and not on the sync endpoint.
    rest.script("POST", "/api/vocabulary/sync", {status, R"({"detail":"token revoked"})"});
    CaptureLog log;
    auto r = sync();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), R"(同步失败: {"detail":"token revoked"})");
    EXPECT_TRUE(
        log.contains(spdlog::level::err, R"(Vocabulary sync failed: {"detail":"token revoked"})"));
    expect_signed_out();
    // Signing out removes the tokens but leaves the vocabulary and its sync time alone.
    EXPECT_EQ(files(), before);
}

TEST_F(VocabularySyncTest, Status401SignsOut) { check_unauthorized(401); }
TEST_F(VocabularySyncTest, Status403SignsOut) { check_unauthorized(403); }

TEST_F(VocabularySyncTest, NoTokenRejectsWithoutAsking) {
    // Cleared directly in the storage, which sends no event, so an "auth-changed" event found
    // below could come only from the sync.
    state.token_storage->clear_tokens();
    add("abc", "term");
    const auto before = files();
    auto r = sync();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "未登录");
    // Checked together with the REST fake's own count, this shows that the command gave up before
    // sending anything.
    EXPECT_TRUE(endpoint.requests().empty());
    EXPECT_EQ(rest.request_count(), 0u);
    EXPECT_EQ(files(), before);
    // expect_still_signed_in does not fit here because it requires a stored token, so its other
    // two checks are repeated.
    EXPECT_TRUE(app.events_named("auth-changed").empty());
    EXPECT_EQ(tray.refresh_count(), 0u);
}

TEST_F(VocabularySyncTest, TransportFailure) {
    add("abc", "term");
    const auto before = files();
    // A port where nothing listens: bind one, learn its number, close it.
    std::uint16_t port = 0;
    {
        orvane::testing::FakeService closed{orvane::testing::FakeService::Options{}};
        port = closed.port();
    }
    // The client was built with the running service's address. Changing it here keeps the stored
    // token, so the command gets as far as trying to connect.
    sync_await(state.api_client->set_base_url("http://127.0.0.1:" + std::to_string(port)));
    auto r = sync();
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests for a prefix; the rest of the message depends on the transport
    // error.
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
    EXPECT_EQ(files(), before);
    // Failing to reach the service says nothing about the token, so the user must not be signed
    // out.
    expect_still_signed_in();
}

}  // namespace
}  // namespace orvane::vocabulary
