// What a start-up and one change in every store do to store files that are
// damaged, unreadable, linked elsewhere or accompanied by the leftover of a
// crashed save: real files in a temporary data folder, the stores loaded by a
// separate program (support/store_driver_main.cpp) as start-up loads them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/fs/atomic_write.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "history/history_records.hpp"
#include "power_mode/power_mode_records.hpp"
#include "records/account_records.hpp"
#include "settings/settings_record.hpp"
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::core::json;
using namespace orvane;
using orvane::testing::LineProcess;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

// One store file: a good file the test starts from, bytes of the wrong shape
// for it, and the check that a file holds the driver's change (and, for the
// cases that load the good file, what it held before).
struct Store {
    std::string name;
    std::string good;
    std::string wrong_shape;
    std::function<bool(const std::string& text, bool kept_good)> holds_change;
};

template <class T>
std::optional<T> parse(const std::string& text) {
    auto read = json::read_text<T>(text);
    if (!read.ok()) return std::nullopt;
    return std::move(read.value());
}

std::vector<Store> stores() {
    settings::AppSettings good_settings;
    good_settings.server_url = "https://kept.example";
    good_settings.asr_language = "ko";

    history::HistoryEntry kept_entry{"kept-id", "kept transcript", "r", "Desktop", 1, 2};
    auto kept_term =
        vocabulary::new_vocabulary_entry("kept-term", vocabulary::VocabularyCategory::Name);
    power_mode::PowerModeConfig kept_mode;
    kept_mode.id = "kept-mode";
    kept_mode.name = "kept mode";
    kept_mode.emoji = "k";

    return {
        {"settings.json", json::write_pretty(good_settings), "[]",
         [](const std::string& text, bool kept_good) {
             auto s = parse<settings::AppSettings>(text);
             return s && s->asr_language == "yue" &&
                    (!kept_good || s->server_url == "https://kept.example");
         }},
        {"history.json", json::write_pretty(std::vector<history::HistoryEntry>{kept_entry}), "{}",
         [](const std::string& text, bool kept_good) {
             auto list = parse<std::vector<history::HistoryEntry>>(text);
             if (!list || list->empty() || list->front().transcript != "driver transcript 0")
                 return false;
             return list->size() == (kept_good ? 2u : 1u);
         }},
        {"vocabulary.json", json::write_pretty(std::vector<vocabulary::VocabularyEntry>{kept_term}),
         R"({"term":"x","category":"term"})",
         [](const std::string& text, bool kept_good) {
             auto list = parse<std::vector<vocabulary::VocabularyEntry>>(text);
             if (!list || list->empty() || list->back().term != "driver-term-0") return false;
             return list->size() == (kept_good ? 2u : 1u);
         }},
        {"power_modes.json",
         json::write_pretty(std::vector<power_mode::PowerModeConfig>{kept_mode}), R"({"id":"a"})",
         [](const std::string& text, bool kept_good) {
             auto list = parse<std::vector<power_mode::PowerModeConfig>>(text);
             if (!list || list->empty() || list->back().name != "driver mode 0") return false;
             return list->size() == (kept_good ? 2u : 1u);
         }},
        {"token_metadata.json",
         records::token_metadata_to_pretty({std::string("kept@example.com"), 1}), "[]",
         [](const std::string& text, bool) {
             auto m = parse<records::TokenMetadata>(text);
             return m && m->user_email == "driver@example.com" && m->expires_at.has_value();
         }},
    };
}

enum class Fault { Truncated, NotJson, WrongShape, Unreadable, LinkElsewhere, Leftover };

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::Truncated:
            return "truncated";
        case Fault::NotJson:
            return "not JSON";
        case Fault::WrongShape:
            return "wrong shape";
        case Fault::Unreadable:
            return "unreadable";
        case Fault::LinkElsewhere:
            return "symlink elsewhere";
        case Fault::Leftover:
            return "leftover temporary file";
    }
    return "?";
}

std::vector<fs::path> entries_matching(const fs::path& dir,
                                       const std::function<bool(const std::string&)>& match) {
    std::vector<fs::path> found;
    if (!fs::exists(dir)) return found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (match(e.path().filename().string())) found.push_back(e.path());
    }
    return found;
}

bool is_temp_name(const std::string& name) {
    return name.size() > 4 && name.front() == '.' && name.ends_with(".tmp");
}

struct Folder {
    TempDir tmp;
    fs::path data = tmp.path() / "data";
    fs::path elsewhere = tmp.path() / "elsewhere";
    fs::path logs = tmp.path() / "logs";
    Folder() {
        fs::create_directories(data);
        fs::create_directories(elsewhere);
    }
    std::string log_text() const {
        std::string text;
        for (const auto& e : fs::directory_iterator(logs)) text += read_file(e.path());
        return text;
    }
};

// The driver's start-up and one change in every store; `prefix` runs it
// through another program first (setpriv).
void run_driver(const Folder& folder, std::vector<std::string> prefix) {
    auto argv = std::move(prefix);
    for (std::string a : {orvane::testing::sibling_program("store_driver"), folder.data.string(),
                          folder.logs.string(), std::string("once")})
        argv.push_back(a);
    LineProcess driver(argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_EQ(driver.read_line(deadline), "loaded");
    ASSERT_EQ(driver.read_line(deadline), "saved");
}

// Root passes every file-mode check: the unreadable case runs the driver
// without the two capabilities that let it.
const std::vector<std::string> kWithoutFileModeOverride = {
    "/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
    "--bounding-set=-dac_override,-dac_read_search"};

struct Before {
    std::string bytes;
    struct stat st {};
};

TEST(StoreFiles, EveryStoreKeepsDamagedUnreadableAndLinkedFilesAndClearsLeftovers) {
    if (::geteuid() == 0 && ::access(kWithoutFileModeOverride[0].c_str(), X_OK) != 0)
        GTEST_SKIP() << "setpriv is needed to run as root without the file-mode override";
    const auto all = stores();
    for (Fault fault : {Fault::Truncated, Fault::NotJson, Fault::WrongShape, Fault::Unreadable,
                        Fault::LinkElsewhere, Fault::Leftover}) {
        SCOPED_TRACE(fault_name(fault));
        Folder folder;
        std::vector<Before> before(all.size());
        std::vector<fs::path> leftovers;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& store = all[i];
            const auto path = folder.data / store.name;
            std::string bytes = store.good;
            if (fault == Fault::Truncated) bytes = store.good.substr(0, store.good.size() / 2);
            if (fault == Fault::NotJson) bytes = "this is not JSON\n";
            if (fault == Fault::WrongShape) bytes = store.wrong_shape;
            if (fault == Fault::LinkElsewhere) {
                write_file(folder.elsewhere / store.name, bytes);
                fs::create_symlink(fs::path("..") / "elsewhere" / store.name, path);
            } else {
                write_file(path, bytes);
            }
            if (fault == Fault::Unreadable) ::chmod(path.c_str(), 0);
            if (fault == Fault::Leftover) {
                leftovers.push_back(folder.data / ("." + store.name + ".0123456789abcdef.tmp"));
                write_file(leftovers.back(), store.good.substr(0, 10));
            }
            before[i].bytes = bytes;
            ::stat(path.c_str(), &before[i].st);
        }

        std::vector<std::string> prefix;
        if (fault == Fault::Unreadable && ::geteuid() == 0) prefix = kWithoutFileModeOverride;
        run_driver(folder, prefix);
        const auto log = folder.log_text();

        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& store = all[i];
            SCOPED_TRACE(store.name);
            const auto path = folder.data / store.name;
            const auto kept = entries_matching(folder.data, [&](const std::string& n) {
                return n.starts_with(store.name + ".unreadable-");
            });
            switch (fault) {
                case Fault::Truncated:
                case Fault::NotJson:
                case Fault::WrongShape:
                case Fault::Unreadable: {
                    ASSERT_EQ(kept.size(), 1u);
                    struct stat st {};
                    ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode, before[i].st.st_mode);
                    EXPECT_EQ(st.st_uid, before[i].st.st_uid);
                    EXPECT_EQ(st.st_ino, before[i].st.st_ino);  // the same file, renamed
                    EXPECT_EQ(read_file(kept[0]), before[i].bytes);
                    EXPECT_TRUE(store.holds_change(read_file(path), false)) << read_file(path);
                    EXPECT_NE(log.find("Kept the unreadable file " + path.string() + " aside as " +
                                       kept[0].string()),
                              std::string::npos)
                        << log;
                    break;
                }
                case Fault::LinkElsewhere: {
                    EXPECT_TRUE(kept.empty());
                    ASSERT_TRUE(fs::is_symlink(path));
                    EXPECT_EQ(fs::read_symlink(path), fs::path("..") / "elsewhere" / store.name);
                    EXPECT_TRUE(store.holds_change(read_file(folder.elsewhere / store.name), true))
                        << read_file(folder.elsewhere / store.name);
                    break;
                }
                case Fault::Leftover: {
                    EXPECT_TRUE(kept.empty());
                    EXPECT_FALSE(fs::exists(leftovers[i]));
                    EXPECT_NE(log.find("Removed leftover temporary file: " + leftovers[i].string()),
                              std::string::npos)
                        << log;
                    EXPECT_TRUE(store.holds_change(read_file(path), true)) << read_file(path);
                    break;
                }
            }
        }
        if (fault == Fault::LinkElsewhere || fault == Fault::Leftover) {
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        }
        EXPECT_TRUE(entries_matching(folder.data, is_temp_name).empty());
        EXPECT_TRUE(entries_matching(folder.elsewhere, is_temp_name).empty());
    }
}

}  // namespace
