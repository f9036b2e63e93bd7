// A data folder that cannot take what the program stores: on a small tmpfs
// that fills (the log folder with it), and a folder of mode 0500 for a
// program without the right to override it. Every change is answered as the
// commands answer it, the settings window tells which store could not be
// saved and why, and nothing answered as saved is missing after a restart
// once there is room again.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "../pages/pages_fixture.hpp"
#include "support/page_screenshot.hpp"

namespace orvane::testing::pages {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kNoSpace = "No space left on device (os error 28)";
const std::string kDenied = "Permission denied (os error 13)";

class StoreNoticeTest : public PagesTest {
  protected:
    // The data folder's parent on a tmpfs of its own when `small_disk`.
    void prepare(bool small_disk) {
        fs::create_directories(dir / "data");
        if (small_disk) {
            ASSERT_EQ(::mount("tmpfs", (dir / "data").c_str(), "tmpfs", 0, "size=8m,mode=0755"), 0)
                << "mounting a tmpfs needs root: " << std::strerror(errno);
            mounted = true;
        }
        PagesTest::SetUp();
        // The texts the test reads are the English ones.
        ASSERT_TRUE(settings::SettingsStorage::load(data_dir())->set_ui_language("en").ok());
    }
    void SetUp() override {}

    void TearDown() override {
        PagesTest::TearDown();
        if (mounted) ::umount2((dir / "data").c_str(), MNT_DETACH);
    }

    // Starts `binary` (the program, or a script that runs it) with a
    // launcher of its own, so that each start has its own exit status.
    void start(const std::string& binary = ORVANE_BINARY) {
        ProgramSessionOptions options;
        options.binary = binary;
        options.log_file = dir / ("webdriver-" + std::to_string(starts) + ".log");
        options.launcher_dir = dir / ("launch-" + std::to_string(starts++));
        fs::create_directories(*options.launcher_dir);
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
        program->use_window("settings");
        ASSERT_TRUE(
            program->wait_for("return document.documentElement.dataset.started === 'true';"))
            << page_text();
    }

    // Ends the program as the desktop does at log-out, and waits for its end.
    void quit() {
        const auto pid = program->program_pid();
        ASSERT_TRUE(pid);
        ::kill(*pid, SIGTERM);
        ASSERT_TRUE(poll([&] { return program->exit_status().has_value(); }, 60s));
        EXPECT_EQ(*program->exit_status(), 0);
        program.reset();
    }

    // Fills what is left of the tmpfs with a file of the test's own.
    void fill_disk() {
        const int fd =
            ::open((dir / "data" / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(64 * 1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }
    void free_disk() { fs::remove(dir / "data" / "filler"); }

    json ok(const std::string& command, const json& args = json::object()) {
        const auto answer = program->invoke(command, args);
        EXPECT_EQ(answer.value("ok", false), true) << command << ": " << answer.dump();
        return answer.value("value", json());
    }

    // The notice lines the settings window shows, by store.
    std::map<std::string, std::string> notices() {
        const auto shown = program->execute(R"JS(
          return Object.fromEntries([...document.querySelectorAll('[data-unsaved-stores]')]
            .flatMap((el) => el.dataset.unsavedStores.split(' ').map((s) => [s, el.innerText.trim()])));
        )JS");
        std::map<std::string, std::string> out;
        if (shown.is_object())
            for (const auto& [store, text] : shown.items()) out[store] = text.get<std::string>();
        return out;
    }
    ::testing::AssertionResult notices_are(const std::set<std::string>& stores,
                                           std::chrono::milliseconds limit = 30s) {
        std::string list = "[";
        for (const auto& s : stores) list += "'" + s + "',";
        list += "]";
        if (program->wait_for(
                "const want = " + list +
                    ".sort().join(); return [...document.querySelectorAll('[data-unsaved-stores]')]"
                    ".flatMap((el) => el.dataset.unsavedStores.split(' ')).sort().join() === want;",
                limit))
            return ::testing::AssertionSuccess();
        std::string seen;
        for (const auto& [store, text] : notices()) seen += store + ": " + text + "\n";
        return ::testing::AssertionFailure() << "notices shown:\n" << seen << page_text();
    }

    void save_screenshot(const std::string& name) { save_page_screenshot(*program, name); }

    static bool has_term(const json& list, const std::string& term) {
        if (list.is_array())
            for (const auto& e : list)
                if (e.value("term", "") == term) return true;
        return false;
    }

    bool mounted = false;
    int starts = 0;
};

TEST_F(StoreNoticeTest, AFullDiskIsToldAndEverythingIsSavedOnceThereIsRoomAgain) {
    ASSERT_NO_FATAL_FAILURE(prepare(true));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(notices_are({}));
    ASSERT_NO_FATAL_FAILURE(fill_disk());

    // A dictation, a vocabulary entry and two settings, each answered as the
    // commands answer them.
    ASSERT_TRUE(navigate("home"));
    ASSERT_TRUE(dictate({XK_Control_L, XK_space}));
    ASSERT_TRUE(poll(
        [&] {
            return ok("get_history", {{"limit", 10}}).size() == 1;
        },
        20s))
        << ok("get_history", {{"limit", 10}}).dump();
    const auto added = ok("add_vocabulary", {{"term", "Orvane Disk"}, {"category", "term"}});
    EXPECT_EQ(added.value("term", ""), "Orvane Disk");
    EXPECT_TRUE(ok("set_asr_language", {{"language", "ja"}}).is_null());
    EXPECT_TRUE(ok("set_auto_punctuation", {{"enabled", false}}).is_null());

    ASSERT_TRUE(notices_are({"history", "vocabulary", "settings"}));
    const auto shown = notices();
    // One reason, one line naming the three stores.
    EXPECT_EQ(shown.at("settings"),
              "Settings, History, and Vocabulary could not be saved: " + kNoSpace +
                  ". Your changes are kept while Orvane runs, and saving is tried again.");
    EXPECT_NE(shown.at("history").find(kNoSpace), std::string::npos) << shown.at("history");
    EXPECT_NE(shown.at("vocabulary").find(kNoSpace), std::string::npos) << shown.at("vocabulary");
    ASSERT_NO_FATAL_FAILURE(save_screenshot("store-notice-full-disk-en"));
    // What the page is told at its load says the same.
    const auto unsaved = ok("get_unsaved_stores");
    EXPECT_EQ(unsaved.size(), 3u) << unsaved.dump();
    // The files do not hold the changes yet.
    EXPECT_NE(setting("asr_language"), "ja");

    // Room again: within the clock's 30 s every store is written, unasked,
    // and the notices go.
    free_disk();
    ASSERT_TRUE(notices_are({}, 90s));
    EXPECT_EQ(setting("asr_language"), "ja");
    EXPECT_EQ(setting("auto_punctuation"), false);
    EXPECT_TRUE(has_term(read_json("vocabulary.json"), "Orvane Disk"));
    EXPECT_EQ(read_json("history.json").size(), 1u) << read_file(data_dir() / "history.json");
    EXPECT_TRUE(ok("get_unsaved_stores").empty());

    // After a restart, all of it is there.
    ASSERT_NO_FATAL_FAILURE(quit());
    ASSERT_NO_FATAL_FAILURE(start());
    const auto settings = ok("get_settings");
    EXPECT_EQ(settings.value("asr_language", ""), "ja");
    EXPECT_EQ(settings.value("auto_punctuation", true), false);
    EXPECT_TRUE(has_term(ok("get_vocabulary"), "Orvane Disk"));
    EXPECT_EQ(ok("get_history", {{"limit", 10}}).size(), 1u);
    // The log shared the full disk, and the program went on all the same.
    EXPECT_NE(log_text().find("Failed to write settings file: " + kNoSpace), std::string::npos)
        << log_text();
}

// Freed and quit at once, before the clock's retry: the exit writes what is unsaved.
TEST_F(StoreNoticeTest, TheExitWritesWhatAFullDiskKeptInMemory) {
    ASSERT_NO_FATAL_FAILURE(prepare(true));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(fill_disk());
    EXPECT_TRUE(ok("set_asr_language", {{"language", "ko"}}).is_null());
    ASSERT_TRUE(notices_are({"settings"}));
    free_disk();
    ASSERT_NE(setting("asr_language"), "ko");
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(setting("asr_language"), "ko") << read_file(data_dir() / "settings.json");
}

// A folder the program may not write: nothing is written, nothing is lost in
// memory, and the notice says why, in each interface language.
TEST_F(StoreNoticeTest, AnUnwritableDataFolderIsToldAndKeepsTheChangesInMemory) {
    ASSERT_NO_FATAL_FAILURE(prepare(false));
    // An earlier run left its log and web view folders; the folder itself is the user's own
    // but not writable, and the program may not override that (as root it
    // could: its override capabilities go).
    fs::create_directories(data_dir() / "logs");
    fs::create_directories(data_dir() / "webview");
    const auto before = read_file(data_dir() / "settings.json");
    ::chmod(data_dir().c_str(), 0500);
    const auto script = dir / "unprivileged.sh";
    std::ofstream(script) << "#!/bin/sh\nexec setpriv --inh-caps=-all "
                             "--bounding-set=-dac_override,-dac_read_search -- '"
                          << ORVANE_BINARY << "' \"$@\"\n";
    ::chmod(script.c_str(), 0755);
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(data_dir())) names.insert(e.path().filename());
        return names;
    };
    const auto names_before = listing();

    ASSERT_NO_FATAL_FAILURE(start(script.string()));
    EXPECT_TRUE(ok("set_asr_language", {{"language", "yue"}}).is_null());
    EXPECT_EQ(ok("add_vocabulary", {{"term", "Read Only"}, {"category", "term"}}).value("term", ""),
              "Read Only");
    ASSERT_TRUE(notices_are({"settings", "vocabulary"}));
    EXPECT_NE(notices().at("settings").find(kDenied), std::string::npos)
        << notices().at("settings");

    // Each language: chosen (a change that is not written either), then the
    // page loaded again, as at the next opening of the window.
    const struct {
        const char* language;
        const char* first_store;
        const char* failed;
    } languages[] = {
        {"zh", "设置", "无法保存："},
        {"ja", "設定", "を保存できませんでした: "},
        {"en", "Settings", " could not be saved: "},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        EXPECT_TRUE(ok("set_ui_language", {{"language", l.language}}).is_null());
        ASSERT_TRUE(program->reload());
        ASSERT_TRUE(
            program->wait_for("return document.documentElement.dataset.started === 'true';"));
        ASSERT_TRUE(notices_are({"settings", "vocabulary"}));
        // Both stores on the one line of their common reason.
        const auto line = notices().at("settings");
        EXPECT_EQ(notices().at("vocabulary"), line);
        EXPECT_EQ(line.rfind(l.first_store, 0), 0u) << line;
        EXPECT_NE(line.find(std::string(l.failed) + kDenied), std::string::npos) << line;
        ASSERT_NO_FATAL_FAILURE(
            save_screenshot(std::string("store-notice-unwritable-") + l.language));
    }

    // Nothing written, nothing lost in memory.
    EXPECT_EQ(listing(), names_before);
    EXPECT_EQ(read_file(data_dir() / "settings.json"), before);
    const auto settings = ok("get_settings");
    EXPECT_EQ(settings.value("asr_language", ""), "yue");
    EXPECT_EQ(settings.value("ui_language", ""), "en");
    EXPECT_TRUE(has_term(ok("get_vocabulary"), "Read Only"));
    EXPECT_NE(log_text().find("Failed to write settings file: " + kDenied), std::string::npos)
        << log_text();
    ASSERT_NO_FATAL_FAILURE(quit());
    ::chmod(data_dir().c_str(), 0700);
}

}  // namespace
}  // namespace orvane::testing::pages
