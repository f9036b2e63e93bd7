// The real program as its pages and its tray see it, driven through
// WebDriver against the fake service: the first page of a fresh data folder,
// signing in and out, the account's records, the language and theme of both
// windows, and the banner of a desktop without a Secret Service.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/credentials_libsecret.hpp"
#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/sni_watcher.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// Runs one real program for the whole suite and checks each action from several sides: the page
// through WebDriver, the tray menu over D-Bus, the requests and sessions the fake service counted,
// and the files, keyring and logs left in the data folder. The fixture starts the tray watcher,
// then the service, then the program, and the tests share all of them through static members.
// Blocking work goes to another thread while this one serves the watcher, and waits are polling
// loops with a deadline. Tests also share the program's state, so each depends on what earlier
// ones left behind.
std::filesystem::path data_dir() { return session_data_dir(); }

std::string log_text() { return read_program_logs(data_dir()); }

// The tray lives in the program; the watcher it registers with lives on this
// thread's main context, which must keep running while WebDriver calls block.
void off_main(const std::function<void()>& work) { run_off_main(work); }

// Calls `each` with every child of a dbusmenu layout node and its label
// (null when the child has none).
void for_each_child(GVariant* node, const std::function<void(GVariant*, const char*)>& each) {
    // A layout node is (id, properties, children), so index 2 is the child array and index 1, read
    // below, the property map. Each child sits in a variant of its own and has to be unboxed
    // before its fields can be read.
    GVariant* children = g_variant_get_child_value(node, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        // "&s" lends a pointer into `props` instead of copying. The label is therefore valid only
        // during the call to `each`, and a callback that wants to keep it must copy it, as
        // child_labels does.
        g_variant_lookup(props, "label", "&s", &label);
        each(child, label);
        // Each GLib getter above returned a new reference, so every one is released here on each
        // pass, and only after the callback is done with the label.
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
}

// The labels of a dbusmenu layout node's children.
std::vector<std::string> child_labels(GVariant* node) {
    std::vector<std::string> labels;
    for_each_child(node, [&](GVariant*, const char* label) {
        // Children without a label, as separators may be, are left out, so positions in the result
        // can differ from positions in the menu.
        if (label) labels.emplace_back(label);
    });
    return labels;
}

// The labels of the top level of the tray menu, or of the top-level submenu
// labelled `submenu`, read over dbusmenu as a panel does.
std::vector<std::string> tray_labels(const SniWatcher::Item& item,
                                     const std::string& submenu = {}) {
    // Filled through a reference from the other thread, which relies on off_main returning only
    // once the work has ended. Any failed step leaves it empty, so an empty result means the menu
    // could not be read, had no labels or had no such submenu.
    std::vector<std::string> labels;
    off_main([&] {
        GError* error = nullptr;
        // Opens a connection of its own to the session bus. The message bus flag makes GDBus
        // register with the bus daemon (its Hello call), without which calls to other bus names
        // would not be routed.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            g_error_free(error);
            return;
        }
        // The tray item's Menu property holds the object path at which its dbusmenu is served, so
        // it has to be read before the layout can be asked for. The call gives up after 5 seconds
        // and yields null.
        GVariant* menu = g_dbus_connection_call_sync(
            bus, item.bus_name.c_str(), item.object_path.c_str(), "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (menu) {
            GVariant* path = nullptr;
            g_variant_get(menu, "(v)", &path);
            // Asks for the layout from the root, id 0. Depth 1 brings the top-level items, and
            // depth 2 their children as well, which the submenu case needs. The empty name list
            // requests all properties, the label among them.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, item.bus_name.c_str(), g_variant_get_string(path, nullptr),
                "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, submenu.empty() ? 1 : 2,
                              g_variant_new_strv(nullptr, 0)),
                G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) {
                // The reply is (revision, root node), so the tree is at index 1.
                GVariant* root = g_variant_get_child_value(reply, 1);
                if (submenu.empty()) {
                    labels = child_labels(root);
                } else {
                    for_each_child(root, [&](GVariant* child, const char* label) {
                        // Only an exact label match counts, and should two items share the label,
                        // the later one wins.
                        if (label && label == submenu) labels = child_labels(child);
                    });
                }
                g_variant_unref(root);
                g_variant_unref(reply);
            }
            g_variant_unref(path);
            g_variant_unref(menu);
        }
        g_object_unref(bus);
    });
    return labels;
}

// The keyring entry of the program's data folder as the Secret Service holds
// it: the secret, or "" when there is none (or it holds no tokens).
std::string keyring_secret() {
    std::string secret;
    off_main([&] {
        platform::linux::LibsecretCredentialStore store;
        // The entry is keyed by the data folder too, so this reads the sign-in of this suite's
        // program and not that of another folder.
        auto entry = store.entry(platform::CredentialName{
            "com.orvane.desktop", "user_tokens", token_storage::keyring_folder(data_dir()), false});
        if (!entry.ok()) return;
        auto read = entry.value()->read_secret();
        // A stored "{}" is an entry without tokens and is reported like a missing one. That lets
        // the check after a logout accept either an emptied or a deleted entry.
        if (read.status == platform::CredentialStatus::Ok && read.secret != "{}")
            secret = read.secret;
    });
    return secret;
}

// Compares whole labels. The tests take this item's presence in the tray as the sign of being
// signed out.
bool has_login_item(const std::vector<std::string>& labels) {
    for (const auto& l : labels)
        if (l == "登录") return true;
    return false;
}

// Tests run in the order they are defined, unless shuffled, and the order matters: the first
// expects a signed-out program with an English page, the sign-in test logs out again at its end,
// and the language test comes last because it leaves the interface in Japanese.
class ProgramPages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        watcher = new SniWatcher();
        // The watcher must own its bus name before the program starts, so that the tray finds
        // something to register with. Returning early leaves `program` null, which SetUp turns
        // into a failure of each test.
        if (!watcher->wait_until_owned(10s)) return;
        rest = new FakeRest();
        rest->add_account({"a@example.com", "secret-pass-1", "user-1", std::string("Ann"), "pro"});
        service = new FakeService();
        rest->serve_on(*service);
        {
            // Stored before the program is launched, so that it talks to the fake service from its
            // first request. The inner scope drops the settings object before the program opens
            // the same folder.
            auto settings = settings::SettingsStorage::load(data_dir());
            if (!settings->set_server_url(service->base_url()).ok()) return;
        }
        const char* dir = std::getenv("ORVANE_DESKTOP_DIR");
        const std::filesystem::path base = dir ? dir : std::filesystem::temp_directory_path();
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = base / "webdriver.log";
        // Hands the session's blocking work to another thread too, so the tray can reach the
        // watcher on this thread while WebDriver is waiting.
        options.run = run_off_main;
        program = new ProgramSession(std::move(options));
        // On a timeout `item` keeps its empty bus name, which SetUp checks.
        if (watcher->wait_for_items(1, 20s)) item = watcher->items().back();
    }
    // The program goes first, while the service it is connected to still exists. The service then
    // goes before `rest`, whose answers it serves.
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
        delete service;
        delete rest;
        delete watcher;
    }
    // A failed assertion here skips the test body, so the tests can use `program` and `item`
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(program && program->ready()) << (program ? program->failure() : "");
        ASSERT_FALSE(item.bus_name.empty()) << "the tray never registered";
    }

    // The choice of window lasts in the session: later scripts, reloads and waits act on it until
    // another window is chosen.
    static void use_window(const std::string& label) { program->use_window(label); }
    static nlohmann::json execute(const std::string& script,
                                  const nlohmann::json& args = nlohmann::json::array()) {
        return program->execute(script, args);
    }
    // An asynchronous WebDriver script receives a callback as its last argument, and the call
    // returns only once the script has invoked it.
    static nlohmann::json execute_async(const std::string& script,
                                        const nlohmann::json& args = nlohmann::json::array()) {
        return program->execute_async(script, args);
    }
    static bool wait_for(const std::string& script) { return program->wait_for(script); }
    static void reload() { program->reload(); }
    // Answers are objects with "ok" and, on success, "value". The tests check "ok" before they
    // rely on the value, and print the whole answer when it fails.
    static nlohmann::json invoke(const std::string& command,
                                 const nlohmann::json& args = nlohmann::json::object()) {
        return program->invoke(command, args);
    }
    // Waits, serving the watcher, until the tray menu has (or lacks) 登录.
    static std::vector<std::string> wait_for_tray(bool login_item) {
        std::vector<std::string> seen;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            seen = tray_labels(item);
            // An empty list is a failed read and not a menu without 登录. Without that test, waiting
            // for the item to disappear would end at the first failed read.
            if (!seen.empty() && has_login_item(seen) == login_item) break;
            // The condition is never true, so this is a 50 ms pause that keeps the watcher's main
            // context running. A plain sleep would leave the tray's calls unanswered.
            pump_until([] { return false; }, 50ms);
        }
        return seen;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the program and
    // its helpers live for the whole suite.
    static inline SniWatcher* watcher = nullptr;
    static inline FakeRest* rest = nullptr;
    static inline FakeService* service = nullptr;
    static inline ProgramSession* program = nullptr;
    static inline SniWatcher::Item item;
};

TEST_F(ProgramPages, AFreshDataFolderOpensOnTheLoginPageAndTheBannerFollowsTheKeyring) {
    use_window("settings");
    // Without a microphone the webview's probe fails and the permission gate
    // comes first; past it (or straight away), the login form. The desktop's
    // locale is "C", so the page speaks English.
    ASSERT_TRUE(
        wait_for("return document.body.innerText.includes('Start Using Orvane') || "
                 "!!document.querySelector('[data-login-card] input#email');"))
        << execute("return document.body.innerText;").dump();
    // Does nothing when the login form is already showing, so both ways in meet at the next wait.
    execute(R"JS(
      for (const b of document.querySelectorAll('button'))
        if (b.innerText.includes('Start Using Orvane')) b.click();
    )JS");
    EXPECT_TRUE(wait_for("return !!document.querySelector('[data-login-card] input#email');"))
        << execute("return document.body.innerText;").dump();
    EXPECT_EQ(execute("return !!document.querySelector('input#password');"), true);
    EXPECT_EQ(execute("return document.body.innerText.includes('Sign in');"), true);

    // The banner shows exactly when the token store has no Secret Service.
    const auto auth = invoke("get_auth_state");
    ASSERT_EQ(auth.value("ok", false), true) << auth.dump();
    EXPECT_EQ(auth["value"]["isLoggedIn"], false) << auth.dump();
    const bool keyring = auth["value"]["keyringAvailable"].get<bool>();
    // Compared with `!keyring` so that the test holds on either kind of desktop: with
    // keyringAvailable false both the banner and the log line must be there, with true neither may
    // be.
    EXPECT_EQ(execute("return !!document.querySelector('[data-security-banner]');"), !keyring);
    EXPECT_EQ(log_text().find("Keyring unavailable, notifying user") != std::string::npos,
              !keyring);

    const auto labels = tray_labels(item);
    EXPECT_TRUE(has_login_item(labels)) << ::testing::PrintToString(labels);
}

// The tray reads its microphones once a page has loaded: the loaded settings
// page of the real program brings the sound server's devices into the menu.
TEST_F(ProgramPages, TheTrayListsTheMicrophonesOnceAPageHasLoaded) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server";
    std::vector<std::string> microphones;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        microphones = tray_labels(item, "选择麦克风");
        // The default entry stands first whether or not devices have been read, so a list of one
        // means keep polling and two or more means the devices have arrived.
        if (microphones.size() > 1) break;
        pump_until([] { return false; }, 50ms);
    }
    ASSERT_FALSE(microphones.empty());
    EXPECT_EQ(microphones.front(), "默认麦克风");
    EXPECT_GT(microphones.size(), 1u) << "only the default item: the microphones were never read";
}

TEST_F(ProgramPages, SigningInAndOutChangesTheTrayAndTheAccountCommandsAnswerTheService) {
    use_window("settings");
    // Collect auth-changed in the page before signing in.
    execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.__authEvents = [];
      window.__ORVANE_IPC__.listen('auth-changed', (e) => window.__authEvents.push(e.payload))
        .then(() => done(true));
    )JS");

    // Gathers the command answers so that the end of the test can search them all for leaked
    // tokens.
    std::vector<nlohmann::json> answers;
    const auto login = invoke("login", {{"email", "a@example.com"}, {"password", "secret-pass-1"}});
    ASSERT_EQ(login.value("ok", false), true) << login.dump();
    answers.push_back(login);
    const auto signed_in = wait_for_tray(false);
    EXPECT_FALSE(has_login_item(signed_in)) << ::testing::PrintToString(signed_in);
    EXPECT_TRUE(wait_for("return window.__authEvents.length >= 1;"));
    const auto events = execute("return window.__authEvents;");
    ASSERT_TRUE(events.is_array() && !events.empty()) << events.dump();
    // Compares the whole payload, so an additional field in the event, such as a token, would fail
    // here as well.
    EXPECT_EQ(events[0], nlohmann::json({{"isLoggedIn", true}, {"email", "a@example.com"}}));

    const auto profile = invoke("get_user_profile");
    ASSERT_EQ(profile.value("ok", false), true) << profile.dump();
    EXPECT_EQ(profile["value"]["email"], "a@example.com") << profile.dump();
    EXPECT_EQ(profile["value"]["id"], "user-1") << profile.dump();
    const auto quota = invoke("get_user_quota");
    ASSERT_EQ(quota.value("ok", false), true) << quota.dump();
    EXPECT_EQ(quota["value"]["daily_limit"], 100) << quota.dump();
    EXPECT_EQ(quota["value"]["monthly_remaining"], 2960) << quota.dump();
    const auto models = invoke("get_available_models");
    ASSERT_EQ(models.value("ok", false), true) << models.dump();
    EXPECT_EQ(models["value"]["default_ai_model"], "gpt-small") << models.dump();
    EXPECT_EQ(models["value"]["ai_models"]["local"], nlohmann::json::array({"tiny"}))
        << models.dump();
    const auto prefs = invoke("get_user_preferences");
    ASSERT_EQ(prefs.value("ok", false), true) << prefs.dump();
    EXPECT_TRUE(prefs["value"]["preferred_ai_model"].is_null()) << prefs.dump();
    const auto updated = invoke("update_user_preferences",
                                {{"preferredAiProvider", "local"}, {"preferredAiModel", "tiny"}});
    ASSERT_EQ(updated.value("ok", false), true) << updated.dump();
    EXPECT_EQ(updated["value"]["preferred_ai_model"], "tiny") << updated.dump();
    // The answer alone could come from the program itself; the recorded PATCH shows that the
    // change reached the service, and did so once.
    EXPECT_EQ(rest->requests_to("PATCH", "/api/users/me/preferences").size(), 1u);
    answers.insert(answers.end(), {profile, quota, models, prefs, updated});

    const auto connected = invoke("connect_to_server");
    answers.push_back(connected);
    ASSERT_EQ(connected.value("ok", false), true) << connected.dump();
    // The service sees the session on its own schedule, so its count is waited for and not read
    // once.
    ASSERT_TRUE(
        service->wait_until([](const FakeServiceStats& s) { return s.sessions_open == 1; }));
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "token_metadata.json"));
    // Read while signed in and used again after the logout to decide whether the keyring entry is
    // checked.
    const bool keyring = invoke("get_auth_state")["value"]["keyringAvailable"].get<bool>();
    // Where the store wrote its tokens to the keyring, the entry holds them.
    if (keyring && log_text().find("Failed to save tokens to keyring") == std::string::npos) {
        EXPECT_NE(keyring_secret().find(rest->last_refresh_token()), std::string::npos);
    }

    const auto logout = invoke("logout");
    ASSERT_EQ(logout.value("ok", false), true) << logout.dump();
    // Requires a received close as well as no open session, so a connection that was merely
    // dropped does not pass.
    EXPECT_TRUE(service->wait_until(
        [](const FakeServiceStats& s) { return s.sessions_open == 0 && s.closes_received >= 1; }));
    const auto signed_out = wait_for_tray(true);
    EXPECT_TRUE(has_login_item(signed_out)) << ::testing::PrintToString(signed_out);
    EXPECT_TRUE(wait_for("return window.__authEvents.length >= 2;"));
    EXPECT_EQ(execute("return window.__authEvents[window.__authEvents.length - 1];"),
              nlohmann::json({{"isLoggedIn", false}, {"email", nullptr}}));
    // The metadata file, the keyring entry (or, without a Secret Service,
    // the in-memory token) are gone.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "token_metadata.json") &&
                 read_file(data_dir() / "token_metadata.json").find("a@example.com") !=
                     std::string::npos)
        << read_file(data_dir() / "token_metadata.json");
    if (keyring) {
        EXPECT_EQ(keyring_secret(), "");
    }
    const auto auth = invoke("get_auth_state");
    EXPECT_EQ(auth["value"]["isLoggedIn"], false) << auth.dump();
    EXPECT_TRUE(auth["value"]["email"].is_null()) << auth.dump();
    const auto after = invoke("get_user_profile");
    // The default is true here, the reverse of the other checks, so an answer without "ok" fails
    // instead of passing for a refusal.
    EXPECT_EQ(after.value("ok", true), false) << after.dump();
    answers.push_back(after);

    const std::string access = rest->last_access_token();
    const std::string refresh = rest->last_refresh_token();
    // An empty token would make the searches below meaningless: the quoted form would be "" and
    // match any empty string in an answer.
    ASSERT_FALSE(access.empty());
    const std::string log = log_text();
    for (const auto& answer : answers) {
        // In the dumped JSON this finds the token as a complete string value: for a token t1 it
        // looks for "t1" with its quotes.
        EXPECT_EQ(answer.dump().find('"' + access + '"'), std::string::npos) << answer.dump();
        EXPECT_EQ(answer.dump().find('"' + refresh + '"'), std::string::npos) << answer.dump();
    }
    for (const auto& token : {access, refresh}) {
        // Log lines are not all JSON, so the token is sought behind each character that could
        // introduce it: t1 would be found in "t1, Bearer t1, token=t1 and token:t1.
        for (const char* around : {"\"", " ", "=", ":"}) {
            EXPECT_EQ(log.find(around + token), std::string::npos) << token << "\n" << log;
        }
    }
}

TEST_F(ProgramPages, LanguageAndThemeReachBothWindowsAfterAReload) {
    use_window("settings");
    const auto set = invoke("set_ui_language", {{"language", "ja"}});
    ASSERT_EQ(set.value("ok", false), true) << set.dump();
    reload();
    // After the reload the first page (the permission gate or the login form)
    // is in Japanese.
    EXPECT_TRUE(
        wait_for("return document.body.innerText.includes('Orvane を使い始める') || "
                 "document.body.innerText.includes('ログイン');"))
        << execute("return document.body.innerText;").dump();
    // Japanese text alone could stand beside leftover English, so the English wording must be gone
    // too.
    EXPECT_EQ(execute("return document.body.innerText.includes('Start Using Orvane') || "
                      "document.body.innerText.includes('Sign in');"),
              false);

    // Both windows share one localStorage. Dark is written from the settings window and read in
    // the main one, then light the other way round, which shows that the value crosses between
    // them. Each window is reloaded before its check because the theme is expected to apply on
    // load.
    execute("localStorage.setItem('orvane-theme', 'dark');");
    use_window("main");
    reload();
    EXPECT_EQ(execute("return document.documentElement.classList.contains('dark');"), true);
    execute("localStorage.setItem('orvane-theme', 'light');");
    use_window("settings");
    reload();
    EXPECT_EQ(execute("return document.documentElement.classList.contains('dark');"), false);
    // Removes the stored choice so that the theme does not carry over to whatever uses this
    // profile next.
    execute("localStorage.removeItem('orvane-theme');");
}

}  // namespace
}  // namespace orvane::testing
