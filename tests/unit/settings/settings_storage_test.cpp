/*
 * Tests the settings store against real files in a temporary folder: what loading makes of a
 * missing, broken or partial settings.json, which values the setters accept, and how a change
 * reaches the disk. Loading fills an in-memory record; a setter changes that record and then
 * rewrites the whole file, with log lines along the way. The tests therefore look at three places,
 * the record, the file's bytes and the captured log. Several reload the folder into a second store
 * to prove that memory and disk agree. The fixture gives each test a new folder and log.
 */
#include "settings/settings_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/logging/capture.hpp"
#include "core/text/escape.hpp"
#include "support/temp_dir.hpp"

namespace orvane::settings {
namespace {

using core::logging::CaptureLog;
using spdlog::level::err;
using spdlog::level::info;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The file's exact bytes when all settings have their defaults: two-space indent, record order,
// nulls written out and no newline at the end. Tests compare whole files with it, so a changed
// default or a new setting must be entered here too.
const std::string kDefaultPretty = std::string("{\n") +
                                   "  \"server_url\": \"" ORVANE_DEFAULT_SERVER_URL
                                   "\",\n"
                                   "  \"asr_language\": \"zh\",\n"
                                   "  \"audio_encoding\": \"opus\",\n"
                                   "  \"auto_punctuation\": true,\n"
                                   "  \"recording_mode\": \"toggle\",\n"
                                   "  \"shortcut\": \"Control+Space\",\n"
                                   "  \"show_in_dock\": true,\n"
                                   "  \"show_text_in_floating_window\": false,\n"
                                   "  \"input_device\": null,\n"
                                   "  \"preferred_ai_provider\": null,\n"
                                   "  \"preferred_ai_model\": null,\n"
                                   "  \"preferred_asr_provider\": null,\n"
                                   "  \"ui_language\": \"system\"\n"
                                   "}";

const std::string kRequiredOnly = R"({"server_url":"https://a.example","asr_language":"en",
"audio_encoding":"pcm","auto_punctuation":false,"recording_mode":"hold","shortcut":"Alt+X"})";

// Keeps the messages of one log target in their order, so that lines from other components cannot
// upset exact comparisons. The level is dropped here; tests that care about it use log.count.
std::vector<std::string> settings_lines(const CaptureLog& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
        if (l.target == "orvane::settings") out.push_back(l.message);
    }
    return out;
}

// Counts direct entries of any kind, folders included, without descending. That is enough to
// reveal a temporary file left next to settings.json.
std::size_t count_files(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// GoogleTest constructs the fixture anew for each test. Within one test the log keeps growing, so
// tests that look at a later step call log.clear() first.
class SettingsStorageTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return dir.path() / "settings.json"; }
    TempDir dir;
    CaptureLog log;
};

// A missing file is the normal first start and not an error, hence no log line. Loading must not
// create the file either; the first change does that.
TEST_F(SettingsStorageTest, MissingFileGivesDefaultsSilentlyAndWritesNothing) {
    auto store = SettingsStorage::load(dir.path());
    EXPECT_EQ(store->get(), AppSettings{});
    EXPECT_EQ(store->path(), file());
    EXPECT_TRUE(settings_lines(log).empty());
    EXPECT_EQ(count_files(dir.path()), 0u);
}

// A file that cannot be used must survive loading byte for byte, so the user's data is lost only
// once something is changed.
TEST_F(SettingsStorageTest, UnusableFileLogsOneErrorKeepsDefaultsAndStaysUntilTheFirstChange) {
    struct Bad {
        std::string bytes;
        std::string line;
    };
    // Covers a missing key, a wrong type, extra text after valid JSON, and bytes that are not
    // UTF-8. The last one fails as a read error, before parsing. Positions count from 1: in
    // {"server_url": 1} the number is the 16th character, and for {} the missing key is reported
    // at the closing brace, column 2.
    const std::vector<Bad> cases = {
        {"{}", "Failed to parse settings file: missing field `server_url` at line 1 column 2"},
        {"{\"server_url\": 1}",
         "Failed to parse settings file: invalid type: integer `1`, expected a string at line 1 "
         "column 16"},
        {kRequiredOnly + " x",
         "Failed to parse settings file: trailing characters at line 2 column 93"},
        {"\xff\xfe", "Failed to read settings file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The log is shared by the rounds of this loop; without clearing it the exact one-line
        // comparison below would fail in the second round.
        log.clear();
        write_file(file(), c.bytes);
        auto store = SettingsStorage::load(dir.path());
        EXPECT_EQ(store->get(), AppSettings{});
        EXPECT_EQ(settings_lines(log), std::vector<std::string>{c.line});
        EXPECT_EQ(log.count(err, "Failed to"), 1u);
        EXPECT_EQ(read_file(file()), c.bytes);  // untouched by loading

        // true is already the default, so the record does not change, yet the file is still
        // written. This gives a simple way to force a write and get exactly the default text.
        store->set_show_in_dock(true);
        EXPECT_EQ(read_file(file()), kDefaultPretty);
    }
}

// A folder in the place of settings.json makes the read itself fail. The message carries the
// system's text and number, 21 being EISDIR on Linux.
TEST_F(SettingsStorageTest, FileThatCannotBeReadLogsTheSystemError) {
    std::filesystem::create_directory(file());
    auto store = SettingsStorage::load(dir.path());
    EXPECT_EQ(store->get(), AppSettings{});
    EXPECT_EQ(
        settings_lines(log),
        std::vector<std::string>{"Failed to read settings file: Is a directory (os error 21)"});
}

// Files without the later keys must still load, with those settings at their defaults and no
// complaint in the log.
TEST_F(SettingsStorageTest, RequiredKeysOnlyTakeTheDefaultsOfTheRest) {
    write_file(file(), kRequiredOnly);
    auto s = SettingsStorage::load(dir.path())->get();
    EXPECT_EQ(settings_lines(log), std::vector<std::string>{"Loaded settings"});
    EXPECT_EQ(s.server_url, "https://a.example");
    EXPECT_EQ(s.asr_language, "en");
    EXPECT_EQ(s.audio_encoding, "pcm");
    EXPECT_FALSE(s.auto_punctuation);
    EXPECT_EQ(s.recording_mode, "hold");
    EXPECT_EQ(s.shortcut, "Alt+X");
    EXPECT_TRUE(s.show_in_dock);
    EXPECT_FALSE(s.show_text_in_floating_window);
    // Each operand tests whether the optional holds a value, not what it holds, so one that is set
    // to an empty text would fail this too.
    EXPECT_FALSE(s.input_device || s.preferred_ai_provider || s.preferred_ai_model ||
                 s.preferred_asr_provider);
    EXPECT_EQ(s.ui_language, "system");
}

// Loading checks types only. Values such as "xx" or "OPUS", which the setters would refuse, are
// kept as they are, so code that reads settings cannot assume they come from the permitted sets.
TEST_F(SettingsStorageTest, StoredValuesAreTakenUncheckedAndUnknownKeysDroppedOnTheNextWrite) {
    write_file(file(), R"({"future":[1,{"a":null}],"server_url":"not a url","asr_language":"xx",
        "audio_encoding":"OPUS","auto_punctuation":true,"recording_mode":"?","shortcut":"",
        "show_in_dock":false,"show_text_in_floating_window":true,"input_device":"Mic 1",
        "preferred_ai_provider":"p","preferred_ai_model":null,"preferred_asr_provider":"q",
        "ui_language":"de"})");
    auto store = SettingsStorage::load(dir.path());
    auto s = store->get();
    EXPECT_EQ(s.server_url, "not a url");
    EXPECT_EQ(s.asr_language, "xx");
    EXPECT_EQ(s.audio_encoding, "OPUS");
    EXPECT_EQ(s.recording_mode, "?");
    EXPECT_EQ(s.shortcut, "");
    EXPECT_FALSE(s.show_in_dock);
    EXPECT_TRUE(s.show_text_in_floating_window);
    EXPECT_EQ(s.input_device, "Mic 1");
    EXPECT_EQ(s.preferred_ai_provider, "p");
    EXPECT_EQ(s.preferred_ai_model, std::nullopt);
    EXPECT_EQ(s.preferred_asr_provider, "q");
    EXPECT_EQ(s.ui_language, "de");

    // Any change rewrites the file from the record, which has no place for "future", so that key
    // disappears while the known values are carried over.
    store->set_auto_punctuation(false);
    const std::string written = read_file(file());
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_NE(written.find("\"input_device\": \"Mic 1\",\n"), std::string::npos);
    EXPECT_NE(written.find("\"auto_punctuation\": false,\n"), std::string::npos);
}

// Drives four setters with one table, using member pointers for both the setter and the field it
// should change. All cases share one store, so each starts from what the accepted ones before it
// left behind.
TEST_F(SettingsStorageTest, ValidatedSettersAcceptExactlyTheirSetsAndRefuseWithTheValue) {
    auto store = SettingsStorage::load(dir.path());
    using Setter = core::Result<void> (SettingsStorage::*)(std::string_view);
    struct Case {
        Setter setter;
        std::string value;
        std::string refusal;  // empty = accepted
        // Points to the field that the setter writes, so the accepted value can be read back
        // without a branch for each setting.
        std::string AppSettings::*field;
    };
    // Matching is exact: case and spaces count, so "ZH", " en" and "toggle " are refused. The
    // doubled space in the message for " en" is the value's own. The sets also differ by setting:
    // "ko" is a speech language but not an interface language.
    const std::vector<Case> cases = {
        {&SettingsStorage::set_asr_language, "yue", "", &AppSettings::asr_language},
        {&SettingsStorage::set_asr_language, "ko", "", &AppSettings::asr_language},
        {&SettingsStorage::set_asr_language, "ZH", "不支持的语言: ZH", &AppSettings::asr_language},
        {&SettingsStorage::set_asr_language, " en", "不支持的语言:  en",
         &AppSettings::asr_language},
        {&SettingsStorage::set_asr_language, "", "不支持的语言: ", &AppSettings::asr_language},
        {&SettingsStorage::set_ui_language, "ja", "", &AppSettings::ui_language},
        {&SettingsStorage::set_ui_language, "system", "", &AppSettings::ui_language},
        {&SettingsStorage::set_ui_language, "ko", "不支持的界面语言: ko",
         &AppSettings::ui_language},
        {&SettingsStorage::set_ui_language, "System", "不支持的界面语言: System",
         &AppSettings::ui_language},
        {&SettingsStorage::set_audio_encoding, "pcm", "", &AppSettings::audio_encoding},
        {&SettingsStorage::set_audio_encoding, "opus", "", &AppSettings::audio_encoding},
        {&SettingsStorage::set_audio_encoding, "pcm_16bit", "不支持的编码格式: pcm_16bit",
         &AppSettings::audio_encoding},
        {&SettingsStorage::set_recording_mode, "hold", "", &AppSettings::recording_mode},
        {&SettingsStorage::set_recording_mode, "toggle", "", &AppSettings::recording_mode},
        {&SettingsStorage::set_recording_mode, "toggle ", "不支持的录音模式: toggle ",
         &AppSettings::recording_mode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        log.clear();
        // Copies of the record and the file from before the call, to prove below that a refusal
        // changes neither.
        const auto before = store->get();
        const std::string file_before = read_file(file());
        // store.get() gives the raw pointer that ->* needs, whereas store->get() is the storage's
        // own method returning the record.
        auto r = (store.get()->*c.setter)(c.value);
        if (c.refusal.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(store->get().*c.field, c.value);
            EXPECT_EQ(log.count(info, "[Settings] Settings persisted successfully"), 1u);
            // The quotes are part of the search, so a longer value that merely contains this one
            // does not match.
            EXPECT_NE(read_file(file()).find("\"" + c.value + "\""), std::string::npos);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.refusal);
            EXPECT_EQ(store->get(), before);
            // An empty log shows that the check comes before any attempt to write.
            EXPECT_TRUE(settings_lines(log).empty());
            EXPECT_EQ(read_file(file()), file_before);
        }
    }
}

// Parsing is used only to judge the address; the text is stored unnormalised. Upper-case schemes,
// surrounding spaces and even "https:host" without slashes are therefore accepted and kept letter
// for letter, and users of the setting must cope with such forms. A scheme other than HTTP or
// HTTPS gets a different message from text that does not parse. Port 99999 fails because ports end
// at 65535.
TEST_F(SettingsStorageTest, ServerUrlIsCheckedAndStoredAsWritten) {
    auto store = SettingsStorage::load(dir.path());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HTTPS://Example.com/", ""},
        {"  https://example.com  ", ""},
        {"http://127.0.0.1:8080", ""},
        {"http://[::1]:8080", ""},
        {"https:host", ""},
        {"ftp://x", "只允许 HTTP 和 HTTPS 协议"},
        {"mailto:x@y", "只允许 HTTP 和 HTTPS 协议"},
        {"wss://example.com", "只允许 HTTP 和 HTTPS 协议"},
        {"not a url", "无效的 URL: relative URL without a base"},
        {"https://", "无效的 URL: empty host"},
        {"https://a b", "无效的 URL: invalid domain character"},
        {"http://host:99999", "无效的 URL: invalid port number"},
    };
    for (const auto& [url, refusal] : cases) {
        SCOPED_TRACE(url);
        // Only the address is compared, since this setter is the only one called here.
        const auto before = store->get().server_url;
        auto r = store->set_server_url(url);
        if (refusal.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(store->get().server_url, url);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), refusal);
            EXPECT_EQ(store->get().server_url, before);
        }
    }
    // The last accepted text, as written, is what the file holds.
    EXPECT_EQ(SettingsStorage::load(dir.path())->get().server_url, "https:host");
}

// Calls the setters that have no check of their input, then compares the full record, so a setter
// that also touched another field would be caught.
TEST_F(SettingsStorageTest, PlainSettersStoreAndPersistEachField) {
    auto store = SettingsStorage::load(dir.path());
    store->set_auto_punctuation(false);
    store->set_show_in_dock(false);
    store->set_show_text_in_floating_window(true);
    // Quotes and a backslash have to be escaped in the file; the reload below proves they come
    // back unchanged.
    store->set_input_device("USB \"Mic\" \\ 1");
    store->set_preferred_ai_provider("openai");
    store->set_preferred_ai_model("gpt");
    store->set_preferred_asr_provider("whisper");
    store->set_shortcut("Control+Shift+K");

    AppSettings expected;
    expected.auto_punctuation = false;
    expected.show_in_dock = false;
    expected.show_text_in_floating_window = true;
    expected.input_device = "USB \"Mic\" \\ 1";
    expected.preferred_ai_provider = "openai";
    expected.preferred_ai_model = "gpt";
    expected.preferred_asr_provider = "whisper";
    expected.shortcut = "Control+Shift+K";
    EXPECT_EQ(store->get(), expected);
    EXPECT_EQ(SettingsStorage::load(dir.path())->get(), expected);

    // Passing nullopt clears the choice, and the file keeps the key with null instead of dropping
    // it.
    store->set_input_device(std::nullopt);
    EXPECT_EQ(store->get().input_device, std::nullopt);
    EXPECT_NE(read_file(file()).find("\"input_device\": null,"), std::string::npos);
}

// The first write has to create two levels, "a" and "orvane", because only the temporary root
// exists. Loading alone must leave the disk as it was.
TEST_F(SettingsStorageTest, PersistLogsAndFirstWriteCreatesTheFolderPrivately) {
    TempDir root;
    const auto data = root.path() / "a" / "orvane";
    auto store = SettingsStorage::load(data);
    EXPECT_FALSE(std::filesystem::exists(data));
    // Drops anything logged during loading, so the comparison below sees the lines of the write
    // alone.
    log.clear();
    store->set_show_in_dock(true);

    const auto path = data / "settings.json";
    // The path is logged in quoted, escaped form, so the test applies the same helper to build the
    // expected line.
    EXPECT_EQ(settings_lines(log),
              (std::vector<std::string>{
                  "[Settings] Persisting settings to: " + core::text::debug_quoted(path.native()),
                  "[Settings] Settings persisted successfully"}));
    EXPECT_EQ(read_file(path), kDefaultPretty);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode. The folder must be open to its owner only,
    // and the file below readable and writable by its owner only, since settings are personal.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The new content must arrive as a separate file that takes over the name, so a reader sees either
// the old text or the new one and not a half-written mix.
TEST_F(SettingsStorageTest, RewriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    auto store = SettingsStorage::load(dir.path());
    ASSERT_TRUE(store->set_asr_language("en").ok());
    const std::string first = read_file(file());
    // A second name for the old file: a rewrite in place would change what it shows.
    std::filesystem::create_hard_link(file(), dir.path() / "old");
    ASSERT_TRUE(store->set_asr_language("ja").ok());

    // The hard link still shows "en", which proves that the old file was replaced and not
    // overwritten.
    EXPECT_EQ(read_file(dir.path() / "old"), first);
    EXPECT_NE(read_file(file()).find("\"asr_language\": \"ja\","), std::string::npos);
    // settings.json and "old" are the two entries; a third would be a leftover temporary file.
    EXPECT_EQ(count_files(dir.path()), 2u);
}

// Fixes the order as well as the text: the call, the old and new value, the two lines of the
// write, then the closing line. The old value must be read before the record changes, or both
// halves of the second line would show the same shortcut.
TEST_F(SettingsStorageTest, SetShortcutLogsAroundTheWrite) {
    auto store = SettingsStorage::load(dir.path());
    store->set_shortcut("Alt+Space");
    const auto path = core::text::debug_quoted(file().native());
    EXPECT_EQ(settings_lines(log),
              (std::vector<std::string>{
                  "[Shortcut] SettingsStorage::set_shortcut called with: 'Alt+Space'",
                  "[Shortcut] Updating shortcut from 'Control+Space' to 'Alt+Space'",
                  "[Settings] Persisting settings to: " + path,
                  "[Settings] Settings persisted successfully",
                  "[Shortcut] Shortcut updated and persisted",
              }));
    EXPECT_EQ(store->get().shortcut, "Alt+Space");
}

// The three values are set and saved one after another, so a single call causes three complete
// rewrites.
TEST_F(SettingsStorageTest, ProviderPreferencesAreThreeUnconditionalWrites) {
    auto store = SettingsStorage::load(dir.path());
    store->set_provider_preferences("a", "b", "c");
    auto s = store->get();
    EXPECT_EQ(s.preferred_ai_provider, "a");
    EXPECT_EQ(s.preferred_ai_model, "b");
    EXPECT_EQ(s.preferred_asr_provider, "c");

    log.clear();
    // nullopt means "clear" here, not "leave as it is", so all three earlier choices are removed.
    store->set_provider_preferences(std::nullopt, std::nullopt, std::nullopt);
    s = store->get();
    EXPECT_FALSE(s.preferred_ai_provider || s.preferred_ai_model || s.preferred_asr_provider);
    EXPECT_EQ(log.count(info, "[Settings] Settings persisted successfully"), 3u);
    // With the three choices cleared the record equals the defaults again, and so does the file.
    EXPECT_EQ(read_file(file()), kDefaultPretty);
}

// A failed save does not undo the change. The new value applies while the program runs and is gone
// after a restart, with the log as the only sign of it.
TEST_F(SettingsStorageTest, FailedWritesAreLoggedAndTheChangeStaysInMemory) {
    // The data folder lies under a regular file: it cannot be created.
    write_file(dir.path() / "plain", "x");
    auto blocked = SettingsStorage::load(dir.path() / "plain" / "orvane");
    // The result reports only whether the value was acceptable, so it is ok although nothing was
    // saved. The caller cannot learn of the failed write from it.
    ASSERT_TRUE(blocked->set_asr_language("ko").ok());
    EXPECT_EQ(blocked->get().asr_language, "ko");
    EXPECT_EQ(
        log.count(err,
                  "[Settings] Failed to create storage directory: Not a directory (os error 20)"),
        1u);
    EXPECT_EQ(log.count(info, "[Settings] Settings persisted successfully"), 0u);

    // settings.json is a folder holding a file: it cannot be replaced.
    log.clear();
    // A folder at the target path stops the new file from taking that name. The attempt must also
    // remove whatever it had prepared, which the entry count at the end checks.
    std::filesystem::create_directory(file());
    write_file(file() / "keep", "x");
    // Built from a path and a record directly, without load, so nothing is read from the folder
    // that stands in the way.
    auto store = std::make_shared<SettingsStorage>(file(), AppSettings{});
    store->set_show_text_in_floating_window(true);
    store->set_shortcut("Alt+Q");
    EXPECT_TRUE(store->get().show_text_in_floating_window);
    EXPECT_EQ(store->get().shortcut, "Alt+Q");
    // One error for each of the two setters: a failed write does not stop the next change from
    // trying again.
    EXPECT_EQ(
        log.count(err, "[Settings] Failed to write settings file: Is a directory (os error 21)"),
        2u);
    EXPECT_TRUE(log.contains(info, "[Shortcut] Shortcut updated and persisted"));
    EXPECT_EQ(count_files(dir.path()), 2u);  // "plain" and the folder; no stray temporary file
}

// Four threads change one field each through the same store. Changing the record and writing the
// file have to happen as one step: if a thread could write an older copy after a newer one, the
// file would end up behind memory and the reload at the end would differ.
TEST_F(SettingsStorageTest, ConcurrentSettersNeverInterleaveTheirWrites) {
    auto store = SettingsStorage::load(dir.path());
    std::vector<std::thread> threads;
    // Each thread is the only one to write its field, so the final value of every field is known
    // however the threads interleave.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                switch (t) {
                    case 0:
                        store->set_input_device("mic " + std::to_string(i));
                        break;
                    case 1:
                        // The last round has i = 9, which is odd, so the final value is false.
                        store->set_auto_punctuation(i % 2 == 0);
                        break;
                    case 2:
                        store->set_preferred_ai_model("m" + std::to_string(i));
                        break;
                    default:
                        (void)store->get();
                        store->set_shortcut("Alt+" + std::to_string(i));
                        break;
                }
            }
        });
    }
    // The final record is read only after all threads have ended, since later changes would make
    // the values below unpredictable.
    for (auto& th : threads) th.join();
    auto s = store->get();
    EXPECT_EQ(s.input_device, "mic 9");
    EXPECT_FALSE(s.auto_punctuation);
    EXPECT_EQ(s.preferred_ai_model, "m9");
    EXPECT_EQ(s.shortcut, "Alt+9");
    // Parsing succeeds only if no two writes got mixed in the file, and equality shows that the
    // last write held the latest state of all four fields.
    EXPECT_EQ(SettingsStorage::load(dir.path())->get(), s);
}

}  // namespace
}  // namespace orvane::settings
