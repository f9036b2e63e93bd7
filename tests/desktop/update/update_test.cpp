// The real program updating itself: its page checks a manifest server on
// 127.0.0.1 (HTTPS with a test CA), downloads a package signed with the
// minisign tool at test time, installs it over its own executable and
// restarts into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "support/eventually.hpp"
#include "support/fake_service.hpp"
#include "support/minisign_tool.hpp"
#include "support/program_logs.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"
#include "support/webdriver.hpp"

namespace orvane::testing {
namespace {

FakeServiceOptions tls_options() {
    FakeServiceOptions options;
    options.tls = true;
    return options;
}

using namespace std::chrono_literals;

constexpr const char* invoke_script = R"JS(
  const [command, args, done] = arguments;
  window.__ORVANE_IPC__.invoke(command, args).then(
    (value) => done({ ok: true, value: value === undefined ? null : value }),
    (error) => done({ ok: false, error: String(error) }));
)JS";

// download_and_install with a channel that keeps every message in the page,
// made in one of the bridge's three ways: "function", "Channel" (an object
// with onmessage) or "channel" (the plain data channel() answers).
constexpr const char* install_script = R"JS(
  const [rid, form, done] = arguments;
  window.__updateMessages = [];
  const keep = (m) => window.__updateMessages.push(m);
  const ipc = window.__ORVANE_IPC__;
  let onEvent = keep;
  if (form === 'Channel') {
    onEvent = new ipc.Channel();
    onEvent.onmessage = keep;
  } else if (form === 'channel') {
    onEvent = ipc.channel(keep);
  }
  window.__ORVANE_IPC__.invoke('plugin:updater|download_and_install', { onEvent, rid }).then(
    (value) => done({ ok: true, value: value === undefined ? null : value }),
    (error) => done({ ok: false, error: String(error) }));
)JS";

constexpr const char* page_ready =
    "return document.readyState === 'complete' && !!window.__ORVANE_IPC__;";

std::filesystem::path data_dir() { return session_data_dir(); }

std::string log_text() { return read_program_logs(data_dir()); }

void run_or_throw(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The process whose executable is `path`, or -1.
pid_t process_running(const std::filesystem::path& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
        if (!link_ec && exe == path) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

class UpdateTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        app = dir->path() / "app";
        executable = app / "orvane";
        std::filesystem::create_directories(app);
        // Without debug sections the copies are a tenth of the size.
        run_or_throw("objcopy --strip-debug '" + std::string(ORVANE_UPDATE_CURRENT) + "' '" +
                     executable.string() + "'");
        run_or_throw("objcopy --strip-debug '" + std::string(ORVANE_UPDATE_NEXT) + "' '" +
                     (dir->path() / "package").string() + "'");
        ::chmod(executable.c_str(), 0755);
        installed = read_file(executable);
        package = read_file(dir->path() / "package");
        key = new MinisignKey(MinisignKey::create(dir->path(), "release"));
        signature = signed_as(std::string("orvane ") + ORVANE_TEST_NEXT_VERSION + " linux-x86_64");
        // What downloads cut short by a crash left next to the executable,
        // beside a file of a name no download makes.
        write_file(app / ".orvane-update-0123456789abcdef", "partial");
        write_file(app / ".orvane-update-0123456789abcdeX", "keep");

        service = new FakeService(tls_options());
        service->set_http_handler([](const HttpRequest& r) { return serve(r); });
        const std::string endpoint =
            service->base_url() + "/api/desktop/updates/{{target}}-{{arch}}.json";
        ::setenv("ORVANE_TEST_UPDATER_ENDPOINT", endpoint.c_str(), 1);
        ::setenv("ORVANE_TEST_UPDATER_PUBKEY", key->pubkey_setting().c_str(), 1);
        ::setenv("ORVANE_TEST_UPDATER_CA_FILE", service->ca_file().c_str(), 1);
        // The start-up line names the version; the hand-over of a second
        // launch is logged there too.
        ::setenv("ORVANE_LOG", "warn,orvane::bootstrap=info,orvane::updater=info", 1);

        const char* desktop = std::getenv("ORVANE_DESKTOP_DIR");
        const std::filesystem::path log = (desktop ? desktop : dir->path()) / "webdriver.log";
        open_session(log);
        // Now and then, with several suites starting at once, WebKitWebDriver
        // drops the session it just opened while the program runs on: only
        // then the program is started once more (see ProgramSession).
        if (!driver->session_lost()) return;
        const pid_t started = driver->browser_pid();
        if (started <= 0 || ::kill(started, 0) != 0) return;
        std::cerr << "UpdateTest: WebKitWebDriver lost the session while the program ran; "
                     "starting the program once more\n";
        // The first program ends before the next starts: a second instance
        // would hand over to it and end.
        ::kill(started, SIGTERM);
        if (!eventually_slow([&] { return process_running(executable) < 0; }, 10s)) {
            ::kill(started, SIGKILL);
            eventually_slow([&] { return process_running(executable) < 0; }, 10s);
        }
        delete driver;
        driver = nullptr;
        std::error_code ec;
        std::filesystem::rename(log, log.string() + ".lost-session", ec);
        open_session(log);
    }
    // Starts the driver and the program and makes the settings window current.
    static void open_session(const std::filesystem::path& log) {
        driver = new WebDriver(log);
        if (!driver->started()) return;
        driver->new_session(executable.string(), nlohmann::json::array({"--automation"}));
        if (driver->session().empty()) return;
        const auto handles =
            driver->call("GET", "/session/" + driver->session() + "/window/handles");
        if (!handles.is_array()) return;
        for (const auto& handle : handles) {
            driver->call("POST", "/session/" + driver->session() + "/window", {{"handle", handle}});
            if (!driver->wait_for(page_ready)) continue;
            if (driver->execute("return window.__ORVANE_IPC__.label;") == "settings") {
                settings_ready = true;
                break;
            }
        }
    }
    static void TearDownTestSuite() {
        // The restarted program is no child of ours: asked to end, it is
        // waited for until it is gone.
        if (const pid_t pid = process_running(executable); pid > 0) {
            ::kill(pid, SIGTERM);
            eventually_slow([&] { return process_running(executable) < 0; }, 10s);
        }
        delete driver;
        delete service;
        delete key;
        ::umount(app.c_str());
        delete dir;
    }
    void SetUp() override {
        ASSERT_TRUE(driver && driver->started()) << "WebKitWebDriver did not start";
        ASSERT_TRUE(settings_ready) << read_file(driver->log_file());
    }

    static HttpResponse serve(const HttpRequest& request) {
        std::lock_guard lock(mutex);
        paths.push_back(request.target);
        if (request.target == "/api/desktop/updates/linux-x86_64.json") return manifest;
        if (request.target == "/orvane") {
            HttpResponse r{200, {{"Content-Type", "application/octet-stream"}}, served, false};
            r.chunked = chunked;
            return r;
        }
        return {404, {}, "", false};
    }
    static void offer(int status, const nlohmann::json& body) {
        std::lock_guard lock(mutex);
        manifest = {status,
                    {{"Content-Type", "application/json"}},
                    body.is_null() ? std::string() : body.dump(),
                    false};
    }
    // A manifest as the server's bytes, for texts nlohmann would not write.
    static void offer_text(std::string body) {
        std::lock_guard lock(mutex);
        manifest = {200, {{"Content-Type", "application/json"}}, std::move(body), false};
    }
    // The package's signature (base64) with this trusted comment.
    static std::string signed_as(const std::string& comment) {
        return base64(minisign_sign(*key, dir->path() / "package", comment));
    }
    static nlohmann::json manifest_of(const std::string& version, const std::string& platform,
                                      const std::string& signed_with = signature) {
        return {
            {"version", version},
            {"notes", "Faster start-up"},
            {"pub_date", "2026-02-01T00:00:00Z"},
            {"platforms",
             {{platform, {{"url", service->base_url() + "/orvane"}, {"signature", signed_with}}}}}};
    }
    static nlohmann::json invoke(const std::string& command,
                                 const nlohmann::json& args = nlohmann::json::object()) {
        return driver->execute_async(invoke_script, nlohmann::json::array({command, args}));
    }

    static inline TempDir* dir = nullptr;
    static inline std::filesystem::path app, executable;
    static inline std::string installed, package, signature;
    static inline MinisignKey* key = nullptr;
    static inline FakeService* service = nullptr;
    static inline WebDriver* driver = nullptr;
    static inline bool settings_ready = false;
    static inline std::mutex mutex;
    static inline std::vector<std::string> paths;
    static inline HttpResponse manifest;
    static inline std::string served;
    static inline bool chunked = false;
};

TEST_F(UpdateTest, TheCheckAnswersNullUnlessAStrictlyNewerPackageForThisPlatformIsOffered) {
    struct Case {
        const char* name;
        int status;
        nlohmann::json body;
    };
    const Case cases[] = {
        {"equal", 200, manifest_of(ORVANE_VERSION, "linux-x86_64")},
        {"older", 200, manifest_of("0.0.9", "linux-x86_64")},
        {"no content", 204, nullptr},
        {"no entry for this platform", 200,
         manifest_of(ORVANE_TEST_NEXT_VERSION, "windows-x86_64")},
        // A new version over the package of an older release, of the
        // running one, of another platform, or signed without a version.
        {"an older release under a newer manifest", 200,
         manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64",
                     signed_as("orvane 0.0.9 linux-x86_64"))},
        {"the running release under a newer manifest", 200,
         manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64",
                     signed_as(std::string("orvane ") + ORVANE_VERSION + " linux-x86_64"))},
        {"another platform's release", 200,
         manifest_of(
             ORVANE_TEST_NEXT_VERSION, "linux-x86_64",
             signed_as(std::string("orvane ") + ORVANE_TEST_NEXT_VERSION + " windows-x86_64"))},
        {"a signature without a version", 200,
         manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64",
                     signed_as("timestamp:1 file:orvane hashed"))},
    };
    for (const auto& c : cases) {
        offer(c.status, c.body);
        const auto answer = invoke("plugin:updater|check");
        EXPECT_EQ(answer, nlohmann::json({{"ok", true}, {"value", nullptr}})) << c.name;
    }
    offer(500, nullptr);
    const auto failed = invoke("plugin:updater|check");
    EXPECT_EQ(failed.value("ok", true), false) << failed.dump();
    EXPECT_TRUE(failed["error"].is_string()) << failed.dump();

    offer(200, manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64"));
    const auto found = invoke("plugin:updater|check");
    ASSERT_EQ(found.value("ok", false), true) << found.dump();
    const auto& update = found["value"];
    EXPECT_TRUE(update["rid"].is_number_integer()) << found.dump();
    EXPECT_EQ(update["currentVersion"], ORVANE_VERSION);
    EXPECT_EQ(update["version"], ORVANE_TEST_NEXT_VERSION);
    EXPECT_EQ(update["body"], "Faster start-up");
    EXPECT_EQ(update["date"], "2026-02-01T00:00:00Z");
    EXPECT_EQ(update["rawJson"]["version"], ORVANE_TEST_NEXT_VERSION);
    // A new check's update replaces the handle of the one before.
    const auto again = invoke("plugin:updater|check");
    ASSERT_EQ(again.value("ok", false), true) << again.dump();
    const auto closed = invoke("plugin:resources|close", {{"rid", update["rid"]}});
    EXPECT_EQ(closed.value("ok", true), false) << closed.dump();
    // A reload drops the page's handles.
    driver->call("POST", "/session/" + driver->session() + "/refresh");
    ASSERT_TRUE(driver->wait_for(page_ready));
    const auto after_reload = invoke("plugin:resources|close", {{"rid", again["value"]["rid"]}});
    EXPECT_EQ(after_reload.value("ok", true), false) << after_reload.dump();
    const auto fresh = invoke("plugin:updater|check");
    ASSERT_EQ(fresh.value("ok", false), true) << fresh.dump();
    EXPECT_EQ(invoke("plugin:resources|close", {{"rid", fresh["value"]["rid"]}}),
              nlohmann::json({{"ok", true}, {"value", nullptr}}));

    std::lock_guard lock(mutex);
    for (const auto& p : paths) EXPECT_EQ(p, "/api/desktop/updates/linux-x86_64.json");
}

// Manifests the check refuses with a clear error while the program runs on:
// one carrying a member nested 100,000 levels deep beside a genuine package
// (which used to end the program with a stack overflow), and packages the
// install would refuse at every attempt.
TEST_F(UpdateTest, ManifestsNestedTooDeeplyOrWithoutAnHttpsPackageAreRefusedByTheCheck) {
    const pid_t running = process_running(executable);
    ASSERT_GT(running, 0);
    auto genuine = manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64");
    std::string deep = genuine.dump();
    deep.pop_back();
    deep += ",\"deep\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    auto over_http = genuine;
    over_http["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:1/orvane";
    auto from_file = genuine;
    from_file["platforms"]["linux-x86_64"]["url"] = "file://" + (dir->path() / "package").string();
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"nested 100,000 levels", deep, "nested deeper than 127 levels"},
        {"an http package", over_http.dump(), "package URL is not https: http://"},
        {"a file package", from_file.dump(), "package URL is not https: file://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer_text(c.body);
        const auto answer = invoke("plugin:updater|check");
        EXPECT_EQ(answer.value("ok", true), false) << answer.dump().substr(0, 300);
        EXPECT_NE(answer.value("error", std::string()).find(c.error), std::string::npos)
            << answer.dump().substr(0, 300);
    }
    EXPECT_EQ(process_running(executable), running);
    offer(200, manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64"));
    EXPECT_EQ(invoke("plugin:updater|check").value("ok", false), true);
}

// A command whose arguments nest `depth` arrays, from the page.
constexpr const char* deep_invoke_script = R"JS(
  const [depth, done] = arguments;
  let deep = 0;
  for (let i = 0; i < depth; ++i) deep = [deep];
  try {
    window.__ORVANE_IPC__.invoke('get_settings', { deep }).then(
      (value) => done({ ok: true }),
      (error) => done({ ok: false, error: String(error) }));
  } catch (error) {
    done({ ok: false, error: 'thrown: ' + String(error) });
  }
)JS";

// The page's messages reach the program as JSON: one nested past the strict
// reader's limit is refused with a clear error, and a 100,000-level one
// (which the page does not manage to send: its call never settles) ends
// nothing.
TEST_F(UpdateTest, PageMessagesNestedTooDeeplyAreRefusedAndTheProgramRunsOn) {
    const pid_t running = process_running(executable);
    ASSERT_GT(running, 0);
    const auto huge = driver->execute_async(deep_invoke_script, nlohmann::json::array({100'000}));
    // Never a success; the page may get no answer at all for it.
    EXPECT_NE(huge.value("ok", false), true) << huge.dump().substr(0, 300);
    const auto deep = driver->execute_async(deep_invoke_script, nlohmann::json::array({200}));
    EXPECT_EQ(deep, nlohmann::json({{"ok", false},
                                    {"error", "invalid message: nested deeper than 127 levels"}}));
    EXPECT_EQ(driver->execute_async(deep_invoke_script, nlohmann::json::array({100})),
              nlohmann::json({{"ok", true}}));
    EXPECT_EQ(process_running(executable), running);
}

TEST_F(UpdateTest, TheStartRemovesWhatDownloadsCutShortLeftBehind) {
    const auto leftover = app / ".orvane-update-0123456789abcdef";
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(read_file(app / ".orvane-update-0123456789abcdeX"), "keep");
    EXPECT_TRUE(eventually_slow(
        [&] {
            return log_text().find("Removed the unfinished update download " + leftover.string() +
                                   " (7 bytes)") != std::string::npos;
        },
        10s))
        << log_text();
}

TEST_F(UpdateTest, ANewerPackageIsInstalledOnlyOnceVerifiedAndTheRestartRunsIt) {
    offer(200, manifest_of(ORVANE_TEST_NEXT_VERSION, "linux-x86_64"));
    const auto found = invoke("plugin:updater|check");
    ASSERT_EQ(found.value("ok", false), true) << found.dump();
    const auto rid = found["value"]["rid"];
    // Once replaced, the running image's own link names a deleted file.
    const pid_t before = process_running(executable);
    ASSERT_GT(before, 0);

    // A folder that cannot be written, not even by root: nothing changes,
    // and every check fails with the text the page shows, logged once.
    const bool mounted =
        ::mount(app.c_str(), app.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, app.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (mounted) {
        served = package;
        const std::string reason = "updates cannot be installed: the program's folder " +
                                   app.string() + " is not writable (Read-only file system)";
        const nlohmann::json refused_check = {{"ok", false}, {"error", reason}};
        EXPECT_EQ(invoke("plugin:updater|check"), refused_check);
        EXPECT_EQ(invoke("plugin:updater|check"), refused_check);
        const auto refused =
            driver->execute_async(install_script, nlohmann::json::array({rid, "function"}));
        ::umount(app.c_str());
        EXPECT_EQ(refused, refused_check);
        EXPECT_EQ(read_file(executable), installed);
        const std::string line = "Update check failed: " + reason;
        EXPECT_TRUE(
            eventually_slow([&] { return log_text().find(line) != std::string::npos; }, 10s));
        const std::string logged = log_text();
        EXPECT_EQ(logged.find(line), logged.rfind(line)) << logged;
    } else {
        // Only where the kernel refuses the mount (no CAP_SYS_ADMIN).
        ::umount(app.c_str());
        std::cerr << "read-only folder not tested: no bind mount here: " << std::strerror(errno)
                  << "\n";
    }

    // Served without a Content-Length and tampered with: the events come
    // without a length, and the package is refused after the download.
    {
        std::lock_guard lock(mutex);
        served = package;
        served[served.size() / 2] ^= 1;
        chunked = true;
    }
    const auto tampered =
        driver->execute_async(install_script, nlohmann::json::array({rid, "Channel"}));
    EXPECT_EQ(tampered.value("ok", true), false) << tampered.dump();
    EXPECT_EQ(read_file(executable), installed);
    driver->wait_for("return window.__updateMessages.some((m) => m.event === 'Finished');");
    const auto unsized = driver->execute("return window.__updateMessages;");
    ASSERT_TRUE(unsized.is_array() && unsized.size() >= 2) << unsized.dump();
    EXPECT_EQ(unsized.front(),
              nlohmann::json({{"event", "Started"}, {"data", nlohmann::json::object()}}));

    // The signed package, with its length: progress sums to it.
    {
        std::lock_guard lock(mutex);
        served = package;
        chunked = false;
    }
    const auto done =
        driver->execute_async(install_script, nlohmann::json::array({rid, "channel"}));
    ASSERT_EQ(done, nlohmann::json({{"ok", true}, {"value", nullptr}})) << done.dump();
    // Every message came before the answer.
    const auto messages = driver->execute("return window.__updateMessages;");
    ASSERT_TRUE(messages.is_array() && messages.size() >= 3) << messages.dump();
    EXPECT_EQ(messages.front(), nlohmann::json({{"event", "Started"},
                                                {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(messages.back(), nlohmann::json({{"event", "Finished"}}));
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        sum += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
    // Coalesced: far fewer messages than the transfer had chunks.
    EXPECT_LT(messages.size(), package.size() / 16384);
    EXPECT_TRUE(read_file(executable) == package);
    struct stat info {};
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // The restart replaces the process; the page never hears back.
    driver->execute("window.__ORVANE_IPC__.invoke('plugin:process|restart'); return true;");
    const std::string started = std::string("Orvane ") + ORVANE_TEST_NEXT_VERSION + " starting";
    ASSERT_TRUE(eventually_slow([&] { return log_text().find(started) != std::string::npos; }, 30s))
        << log_text();
    EXPECT_EQ(process_running(executable), before);
    // The new image holds the single-instance socket: a second launch hands over.
    const pid_t second = ::fork();
    if (second == 0) {
        ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(eventually_slow(
        [] { return log_text().find("Second instance detected") != std::string::npos; }, 10s))
        << log_text();
}

}  // namespace
}  // namespace orvane::testing
