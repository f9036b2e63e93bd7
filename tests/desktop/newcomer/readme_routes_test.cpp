// A new user's way in, from a fresh clone of this tree and its README alone:
// each of the README's two ways of naming the speech service (the build
// setting given to scripts/run, and the settings.json it shows for a program
// already built) brings the user through the login page to a signed-in Home
// page against the fake service. Screenshots of both Home pages are kept.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_session.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The URL the README tells the user to replace with their service's.
constexpr const char* kPlaceholder = "https://speech.example";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The README's fenced shell blocks, in order.
std::vector<std::string> shell_blocks(const std::string& readme) {
    std::vector<std::string> blocks;
    std::istringstream in(readme);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```sh") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

// Runs `script` with bash in `cwd`, the environment changed by `env` (an
// empty value unsets), its output to `out`. Returns the process id.
pid_t spawn_shell(const std::string& script, const fs::path& cwd,
                  const std::map<std::string, std::string>& env, const fs::path& out) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string item = *e;
        const auto eq = item.find('=');
        if (eq != std::string::npos) all[item.substr(0, eq)] = item.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty())
            all.erase(name);
        else
            all[name] = value;
    }
    std::vector<std::string> items;
    for (const auto& [k, v] : all) items.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& item : items) envp.push_back(item.data());
    envp.push_back(nullptr);
    const std::string full = "cd '" + cwd.string() + "' && " + script;
    std::vector<std::string> args = {"bash", "-c", full};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ReadmeRoutes : public ::testing::Test {
  protected:
    // One clone for the suite, made afresh, as a new user gets the tree.
    static void SetUpTestSuite() {
        clone = fs::path(ORVANE_NEWCOMER_WORK) / "clone";
        std::error_code ec;
        fs::remove_all(clone, ec);
        fs::create_directories(clone.parent_path());
        const auto out = clone.parent_path() / "clone.out";
        const pid_t git = spawn_shell(
            "git clone --quiet '" + std::string(ORVANE_SOURCE_DIR) + "' '" + clone.string() + "'",
            clone.parent_path(), {}, out);
        cloned = git > 0 && wait_exit(git) == 0;
        clone_output = read_file(out);
    }

    void SetUp() override {
        ASSERT_TRUE(cloned) << "git clone failed: " << clone_output;
        readme = read_file(clone / "README.md");
        ASSERT_FALSE(readme.empty());
        for (const char* sub : {"run", "data"}) fs::create_directory(dir / sub);
        fs::permissions(dir / "run", fs::perms::owner_all);
        // The program inherits these, through WebKitWebDriver too.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("ORVANE_LOG", "info", 1);

        rest.add_account({email, password, "user-1", std::string("New"), "free"});
        service = std::make_unique<FakeService>();
        rest.serve_on(*service);
    }
    void TearDown() override { program.reset(); }

    fs::path data_dir() const { return dir / "data" / "orvane"; }

    std::string page_text() { return program->execute("return document.body.innerText;").dump(); }

    ::testing::AssertionResult click(const std::string& css) {
        const auto result = program->click(css);
        if (result.is_null()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << css << ": " << result.dump() << "\n" << page_text();
    }

    // What the user does after starting `binary`: the login page, their
    // account, then Home; and a screenshot of it.
    void sign_in_to_home(const std::string& binary, const std::string& shot) {
        ProgramSessionOptions options;
        options.binary = binary;
        options.log_file = dir / "webdriver.log";
        options.launcher_dir = dir.path();
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
        program->use_window("settings");
        // The test desktop's microphone is one the web view sees, so no
        // permission guide comes between the start and the login page.
        ASSERT_TRUE(
            program->wait_for("return !!document.querySelector('[data-login-card] #email') ||"
                              " !!document.querySelector('[data-permission-guide]');"))
            << page_text();
        ASSERT_FALSE(program->execute("return !!document.querySelector('[data-permission-guide]');")
                         .get<bool>())
            << page_text();
        ASSERT_TRUE(program->type("#email", email).is_null());
        ASSERT_TRUE(program->type("#password", password).is_null());
        ASSERT_TRUE(click("[data-submit]"));
        ASSERT_TRUE(program->wait_for(
            "return document.querySelector('[data-content]')?.dataset.content === 'profile';"))
            << page_text();
        ASSERT_TRUE(click("[data-nav=\"home\"]"));
        ASSERT_TRUE(program->wait_for(
            "return document.querySelector('[data-content]')?.dataset.content === 'home';"))
            << page_text();
        ASSERT_TRUE(service->wait_until(
            [](const FakeServiceStats& s) { return s.sessions_open == 1; }, 20s));
        // The sidebar no longer says "Disconnected" once the link is up.
        ASSERT_TRUE(program->wait_for(
            "return !/Disconnected|未连接|切断/.test(document.querySelector('[data-sidebar]')"
            "?.innerText ?? 'Disconnected');"))
            << page_text();
        save_screenshot(shot);
    }

    void save_screenshot(const std::string& name) {
        const auto shot = program->driver().call(
            "GET", "/session/" + program->driver().session() + "/screenshot");
        ASSERT_TRUE(shot.is_string()) << name << ": " << shot.dump();
        gsize size = 0;
        guchar* bytes = g_base64_decode(shot.get<std::string>().c_str(), &size);
        fs::create_directories(ORVANE_UI_TEST_OUTPUT);
        std::ofstream(fs::path(ORVANE_UI_TEST_OUTPUT) / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        g_free(bytes);
    }

    static inline fs::path clone;
    static inline bool cloned = false;
    static inline std::string clone_output;

    TempDir dir;
    std::string readme;
    const std::string email = "new@example.com";
    const std::string password = "first-day-1";
    FakeRest rest;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ProgramSession> program;
};

TEST_F(ReadmeRoutes, TheSettingsFileItShowsPointsABuiltProgramAtTheService) {
    std::string block;
    for (const auto& b : shell_blocks(readme))
        if (b.find("settings.json") != std::string::npos) block = b;
    ASSERT_FALSE(block.empty()) << "no shell block writes settings.json";
    ASSERT_NE(block.find(kPlaceholder), std::string::npos);
    // The block ends by starting the program it built; here the tree's own
    // build of the same sources is started, under WebDriver.
    const std::string start = "build/orvane\n";
    ASSERT_GE(block.size(), start.size());
    ASSERT_EQ(block.substr(block.size() - start.size()), start) << block;
    block.resize(block.size() - start.size());

    const auto out = dir / "readme.out";
    const pid_t shell =
        spawn_shell(replace_all(block, kPlaceholder, service->base_url()), clone, {}, out);
    ASSERT_EQ(wait_exit(shell), 0) << read_file(out);
    ASSERT_TRUE(fs::exists(data_dir() / "settings.json")) << read_file(out);

    ASSERT_NO_FATAL_FAILURE(sign_in_to_home(ORVANE_BINARY, "newcomer-settings-file-home"));
}

TEST_F(ReadmeRoutes, TheBuildSettingGivenToScriptsRunIsTheServiceOfANewInstallation) {
    std::string line;
    for (const auto& b : shell_blocks(readme)) {
        std::istringstream in(b);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("ORVANE_DEFAULT_SERVER_URL=", 0) == 0) line = l;
    }
    ASSERT_FALSE(line.empty()) << "no shell line gives ORVANE_DEFAULT_SERVER_URL";
    ASSERT_NE(line.find("scripts/run"), std::string::npos) << line;

    // The user's line as given: it installs what is missing, builds and
    // starts Orvane. Their own npm and compiler caches serve it, as they
    // would on their machine; the program's folders are the test's.
    const char* user_home = std::getenv("ORVANE_USER_HOME");
    // The clone builds into its own build folder, never the tree's.
    std::map<std::string, std::string> env = {{"ORVANE_BUILD_DIR", ""}};
    if (user_home && *user_home) {
        env["HOME"] = user_home;
        env["XDG_CONFIG_HOME"] = "";
        env["XDG_CACHE_HOME"] = "";
    }
    const auto out = dir / "run.out";
    const pid_t run =
        spawn_shell(replace_all(line, kPlaceholder, service->base_url()), clone, env, out);
    ASSERT_GT(run, 0);
    // scripts/run ends by replacing itself with the program it built, the
    // only process that runs the clone's build.
    const fs::path built = clone / "build" / "orvane";
    const auto program_pid = [&]() -> pid_t {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code link_ec;
            const auto exe = fs::read_symlink(entry.path() / "exe", link_ec);
            if (!link_ec && exe == built) return static_cast<pid_t>(std::stol(name));
        }
        return 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 25min;
    pid_t started = 0;
    int status = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        if ((started = program_pid()) > 0) break;
        int raw = 0;
        if (::waitpid(run, &raw, WNOHANG) == run) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        std::this_thread::sleep_for(200ms);
    }
    if (!started && status < 0) ::kill(run, SIGKILL);
    ASSERT_GT(started, 0) << "scripts/run did not start the program (status " << status << "):\n"
                          << read_file(out);
    ::kill(started, SIGTERM);
    wait_exit(run);
    ASSERT_FALSE(fs::exists(data_dir() / "settings.json"))
        << "the build setting counts only while there is no settings.json";

    ASSERT_NO_FATAL_FAILURE(sign_in_to_home(built.string(), "newcomer-build-setting-home"));
}

}  // namespace
}  // namespace orvane::testing
