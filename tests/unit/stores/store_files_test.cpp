// What a start-up and one change in every store do to store files that are
// damaged, unreadable, linked elsewhere or accompanied by the leftover of a
// crashed save: real files in a temporary data folder, the stores loaded by a
// separate program (support/store_driver_main.cpp) as start-up loads them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/fs/atomic_write.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "history/history_records.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "power_mode/power_mode_records.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "records/account_records.hpp"
#include "settings/settings_record.hpp"
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_records.hpp"
#include "vocabulary/vocabulary_storage.hpp"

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

enum class Fault { Truncated, NotJson, TooDeep, WrongShape, Unreadable, LinkElsewhere, Leftover };

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::Truncated:
            return "truncated";
        case Fault::NotJson:
            return "not JSON";
        case Fault::TooDeep:
            return "nested 100,000 levels deep";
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

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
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
    for (Fault fault : {Fault::Truncated, Fault::NotJson, Fault::TooDeep, Fault::WrongShape,
                        Fault::Unreadable, Fault::LinkElsewhere, Fault::Leftover}) {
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
            if (fault == Fault::TooDeep)
                bytes = std::string(100'000, '[') + std::string(100'000, ']');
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
                case Fault::TooDeep:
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
        if (fault == Fault::TooDeep) {
            // One line per store, and the program went on to save every store.
            EXPECT_EQ(count_of(log, "recursion limit exceeded at line 1 column 128"), all.size())
                << log;
        }
        if (fault == Fault::LinkElsewhere || fault == Fault::Leftover) {
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        }
        EXPECT_TRUE(entries_matching(folder.data, is_temp_name).empty());
        EXPECT_TRUE(entries_matching(folder.elsewhere, is_temp_name).empty());
    }
}

// Links a store file may be: what is left where it leads. Only a link of this
// user to a regular file of this user (or to a name still to be made in a
// folder of this user) is followed; every other one is neither read nor
// written, and neither it nor what it leads to changes.
enum class LinkKind { OwnFile, OtherUsersFile, DeviceNode, IntoOtherUsersFolder, OtherUsersLink };

struct LinkCase {
    LinkKind kind;
    const char* what;
    const char* reason;  // in the store's log line, for a link not followed
};

const LinkCase kLinkCases[] = {
    {LinkKind::OwnFile, "a file of this user", nullptr},
    {LinkKind::OtherUsersFile, "a file of another user", ", which belongs to another user"},
    {LinkKind::DeviceNode, "a device node", ", which is not a regular file"},
    {LinkKind::IntoOtherUsersFolder, "a missing name in another user's folder",
     ", a folder of another user"},
    {LinkKind::OtherUsersLink, "a link of another user to a file of this user",
     " belongs to another user"},
};

constexpr uid_t kOtherUser = 54321;

// What a link and the place it leads to are, for comparing before and after.
struct LinkState {
    std::string link_text;
    struct stat link {};
    bool target_exists = false;
    struct stat target {};
    std::string target_bytes;
    std::vector<std::string> folder;  // the names in the target's folder

    static LinkState of(const fs::path& link, const fs::path& target) {
        LinkState s;
        s.link_text = fs::read_symlink(link).string();
        ::lstat(link.c_str(), &s.link);
        s.target_exists = ::lstat(target.c_str(), &s.target) == 0;
        if (s.target_exists && S_ISREG(s.target.st_mode)) s.target_bytes = read_file(target);
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            s.folder.push_back(e.path().filename().string());
        std::sort(s.folder.begin(), s.folder.end());
        return s;
    }
    bool operator==(const LinkState& o) const {
        return link_text == o.link_text && link.st_ino == o.link.st_ino &&
               link.st_uid == o.link.st_uid && target_exists == o.target_exists &&
               (!target_exists ||
                (target.st_ino == o.target.st_ino && target.st_mode == o.target.st_mode &&
                 target.st_uid == o.target.st_uid && target.st_rdev == o.target.st_rdev)) &&
               target_bytes == o.target_bytes && folder == o.folder;
    }
};

// Makes `link` a link of `kind` into `elsewhere`, the target holding `bytes`
// where it is a file; answers the target.
fs::path make_link(const fs::path& elsewhere, const fs::path& link, LinkKind kind,
                   const std::string& bytes) {
    const auto name = link.filename().string();
    fs::path target = elsewhere / name;
    switch (kind) {
        case LinkKind::OwnFile:
        case LinkKind::OtherUsersLink:
            write_file(target, bytes);
            break;
        case LinkKind::OtherUsersFile:
            write_file(target, bytes);
            EXPECT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
            break;
        case LinkKind::DeviceNode:
            // The same device as /dev/null, in a folder of the test's own.
            EXPECT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            break;
        case LinkKind::IntoOtherUsersFolder: {
            const auto theirs = elsewhere / ("theirs-" + name);
            fs::create_directories(theirs);
            EXPECT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
            target = theirs / name;
            break;
        }
    }
    fs::create_symlink(target, link);
    if (kind == LinkKind::OtherUsersLink)
        EXPECT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    return target;
}

TEST(StoreFiles, EveryStoreFollowsOnlyLinksOfItsOwnUserToItsOwnFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user and device nodes need root";
    const auto all = stores();
    for (const auto& link_case : kLinkCases) {
        SCOPED_TRACE(link_case.what);
        Folder folder;
        std::vector<fs::path> targets;
        std::vector<LinkState> before;
        std::vector<fs::path> fresh, old;
        for (const auto& store : all) {
            const auto link = folder.data / store.name;
            targets.push_back(make_link(folder.elsewhere, link, link_case.kind, store.good));
            if (link_case.kind == LinkKind::OwnFile) {
                // Leftovers beside the target: that folder is not guarded, so
                // only one old enough to be no save in progress goes.
                fresh.push_back(folder.elsewhere / ("." + store.name + ".00000000000000aa.tmp"));
                old.push_back(folder.elsewhere / ("." + store.name + ".00000000000000bb.tmp"));
                write_file(fresh.back(), "x");
                write_file(old.back(), "x");
                fs::last_write_time(old.back(),
                                    fs::file_time_type::clock::now() - std::chrono::minutes(2));
            }
        }
        for (std::size_t i = 0; i < all.size(); ++i)
            before.push_back(LinkState::of(folder.data / all[i].name, targets[i]));
        run_driver(folder, {});
        const auto log = folder.log_text();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& store = all[i];
            SCOPED_TRACE(store.name);
            const auto link = folder.data / store.name;
            ASSERT_TRUE(fs::is_symlink(link));
            if (link_case.kind == LinkKind::OwnFile) {
                EXPECT_TRUE(store.holds_change(read_file(targets[i]), true))
                    << read_file(targets[i]);
                EXPECT_TRUE(fs::exists(fresh[i]));
                EXPECT_FALSE(fs::exists(old[i]));
                continue;
            }
            EXPECT_TRUE(LinkState::of(link, targets[i]) == before[i]) << "link or target changed";
            EXPECT_NE(log.find("Not writing " + link.string() + ": "), std::string::npos) << log;
        }
        if (link_case.reason) {
            // Refused at the load (read) and at the save (written), per store.
            EXPECT_GE(count_of(log, link_case.reason), 2 * all.size()) << log;
        }
        EXPECT_TRUE(entries_matching(folder.data, [&](const std::string& n) {
                        return n.find(".unreadable-") != std::string::npos;
                    }).empty());
    }
}

// The files beside the stores, written and deleted in the running program:
// the same links, the same outcome.
TEST(StoreFiles, SessionSyncMarkAndTokenMetadataDeleteFollowTheSameLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user and device nodes need root";
    struct Operation {
        const char* name;
        // Does it; answers whether the target holds (or, for a delete, lost) what it should.
        std::function<bool(const fs::path& data, const fs::path& target)> run;
    };
    const Operation operations[] = {
        {"power_mode_session.json",
         [](const fs::path& data, const fs::path& target) {
             power_mode::PowerModeStorage storage(data / "power_modes.json",
                                                  data / "power_mode_session.json", {});
             storage.begin_session("session-config", power_mode::PowerModeSettings{});
             return read_file(target).find("session-config") != std::string::npos;
         }},
        {"vocabulary_sync.json",
         [](const fs::path& data, const fs::path& target) {
             vocabulary::VocabularyStorage storage(data / "vocabulary.json",
                                                   data / "vocabulary_sync.json", {});
             storage.save_sync_time("2026-02-03T04:05:06Z");
             return read_file(target).find("2026-02-03T04:05:06Z") != std::string::npos;
         }},
        {"token_metadata.json",
         [](const fs::path& data, const fs::path& target) {
             token_storage::TokenStorage storage(
                 data, std::make_shared<platform::headless::MemoryCredentialStore>());
             storage.clear_tokens();
             return !fs::exists(target);
         }},
    };
    for (const auto& link_case : kLinkCases) {
        SCOPED_TRACE(link_case.what);
        for (const auto& operation : operations) {
            SCOPED_TRACE(operation.name);
            Folder folder;
            const auto link = folder.data / operation.name;
            const auto target = make_link(folder.elsewhere, link, link_case.kind,
                                          R"({"user_email":"kept@example.com","expires_at":1})");
            const auto before = LinkState::of(link, target);
            core::logging::CaptureLog log;
            const bool done = operation.run(folder.data, target);
            ASSERT_TRUE(fs::is_symlink(link));
            if (link_case.kind == LinkKind::OwnFile) {
                EXPECT_TRUE(done);
                continue;
            }
            EXPECT_TRUE(LinkState::of(link, target) == before) << "link or target changed";
            EXPECT_TRUE(log.contains(spdlog::level::err, link_case.reason));
        }
    }
}

}  // namespace
