/*
 * Tests how stores treat their files when something is wrong: a folder that cannot be made,
 * damaged content, symbolic links and temporary files left by earlier saves. Some tests go through
 * the history, vocabulary and power mode stores, others call the helpers beneath them directly.
 * Damaged content must survive under another name before a save may take its place, and a save
 * must write through a link to its target. Real files show the outcome, and captured log lines
 * show what was reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/fs/fs.hpp"
#include "core/logging/capture.hpp"
#include "core/logging/logging.hpp"
#include "history/history_storage.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "support/temp_dir.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using orvane::core::logging::CaptureLog;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;
namespace fs = std::filesystem;
namespace ofs = orvane::core::fs;
using namespace std::chrono_literals;

// A store whose data folder is taken by a plain file: the folder does not
// exist and cannot be made, so every store reports the same fault, and the
// next change tries again.
TEST(StoreFile, AFileInTheDataFolderPlaceFailsFolderCreationInEveryStore) {
    TempDir dir;
    const fs::path taken = dir.path() / "orvane";
    write_file(taken, "x");
    struct Case {
        // Each change loads its store and then makes two changes, which is where the expected
        // count of two errors comes from.
        const char* store;
        std::function<void()> change;
    } cases[] = {
        {"history",
         [&] {
             auto storage = orvane::history::history_load(taken);
             orvane::history::history_add_entry(*storage, "t", "r", "Desktop", std::nullopt);
             orvane::history::history_clear(*storage);
         }},
        {"vocabulary",
         [&] {
             auto storage = orvane::vocabulary::VocabularyStorage::load(taken);
             // ASSERT_TRUE returns only from this lambda; the loop below still goes on to the log
             // checks.
             ASSERT_TRUE(storage->add(orvane::vocabulary::new_vocabulary_entry(
                 "term", orvane::vocabulary::VocabularyCategory::Term)));
             ASSERT_TRUE(storage->add(orvane::vocabulary::new_vocabulary_entry(
                 "name", orvane::vocabulary::VocabularyCategory::Name)));
         }},
        {"power modes",
         [&] {
             auto storage = orvane::power_mode::PowerModeStorage::load(taken);
             ASSERT_TRUE(storage->create("a", "x", std::nullopt));
             ASSERT_TRUE(storage->create("b", "x", std::nullopt));
         }},
    };
    for (const auto& c : cases) {
        CaptureLog log;
        c.change();
        EXPECT_EQ(log.count(spdlog::level::err,
                            "Failed to create storage directory: File exists (os error 17)"),
                  2u)
            << c.store;
        // The count above looks for one message; this one takes in all error lines, so an
        // additional, different error would also fail the test.
        std::size_t errors = 0;
        for (const auto& line : log.lines()) errors += line.level == spdlog::level::err;
        EXPECT_EQ(errors, 2u) << c.store;
    }
}

// 2026-01-05 09:30:00 UTC.
constexpr auto kStamp = std::chrono::system_clock::time_point(std::chrono::seconds(1767605400));

TEST(KeepAside, RenamesBesideTheFileWithoutEverReplacingAName) {
    TempDir dir;
    const auto file = dir.path() / "history.json";
    write_file(file, "damaged");
    // With the plain stamped name and the -2 name both taken, the next free one ends in -3. A
    // fixed stamp makes the names predictable.
    write_file(dir.path() / "history.json.unreadable-20260105T093000Z", "earlier copy");
    write_file(dir.path() / "history.json.unreadable-20260105T093000Z-2", "earlier copy 2");

    auto kept = ofs::keep_aside(file, kStamp);
    ASSERT_TRUE(kept.ok()) << kept.error();
    ASSERT_TRUE(kept.value().has_value());
    EXPECT_EQ(*kept.value(), dir.path() / "history.json.unreadable-20260105T093000Z-3");
    EXPECT_EQ(read_file(*kept.value()), "damaged");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(dir.path() / "history.json.unreadable-20260105T093000Z"), "earlier copy");
    EXPECT_EQ(read_file(dir.path() / "history.json.unreadable-20260105T093000Z-2"),
              "earlier copy 2");

    // Nothing there, nothing kept.
    auto none = ofs::keep_aside(file, kStamp);
    // The file was renamed away above, so this second call finds nothing. That is a success with
    // an empty value, not an error.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
}

TEST(LinkTarget, FollowsTheChainOfTheLastComponent) {
    TempDir dir;
    const auto& d = dir.path();
    fs::create_directories(d / "sync");
    write_file(d / "plain.json", "x");
    write_file(d / "sync" / "end.json", "x");
    // A relative link is resolved from the folder that holds the link, so this leads to
    // sync/end.json under the temporary folder. The chain adds an absolute link in front of it.
    fs::create_symlink("sync/end.json", d / "relative.json");
    fs::create_symlink(d / "relative.json", d / "chain.json");
    // The target does not exist, yet its path must still be returned, so that a save can create
    // the file there.
    fs::create_symlink("sync/missing.json", d / "dangling.json");
    // The two links point at each other, so following them never reaches an end and must stop with
    // an error.
    fs::create_symlink("loop-b.json", d / "loop-a.json");
    fs::create_symlink("loop-a.json", d / "loop-b.json");
    struct Case {
        const char* name;
        fs::path expected;
    } cases[] = {
        {"plain.json", d / "plain.json"},           {"absent.json", d / "absent.json"},
        {"relative.json", d / "sync/end.json"},     {"chain.json", d / "sync/end.json"},
        {"dangling.json", d / "sync/missing.json"},
    };
    for (const auto& c : cases) {
        auto target = ofs::link_target(d / c.name);
        ASSERT_TRUE(target.ok()) << c.name << ": " << target.error();
        // Both sides are normalised, since the temporary folder may itself lie behind a link. The
        // weak form also accepts paths whose last part does not exist.
        EXPECT_EQ(fs::weakly_canonical(target.value()), fs::weakly_canonical(c.expected)) << c.name;
    }
    auto loop = ofs::link_target(d / "loop-a.json");
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.error(), "Too many levels of symbolic links (os error 40)");
}

// Dates a file back from the given now, not from a fresh clock reading, so its age agrees with the
// now passed to remove_leftovers. The time is cut to whole seconds, which can only make the file
// up to a second older.
void set_age(const fs::path& p, std::chrono::system_clock::time_point now,
             std::chrono::seconds age) {
    const auto t = std::chrono::system_clock::to_time_t(now - age);
    const utimbuf times{t, t};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST(Leftovers, OnlyTheSavesOwnPatternGoesAndWithoutTheGuardOnlyWhenOld) {
    const auto log = orvane::core::logging::logger("orvane::history");
    const auto now = std::chrono::system_clock::now();
    // Both names have 16 hexadecimal digits; upper and lower case are accepted.
    const std::vector<std::string> theirs = {".history.json.0123456789abcdef.tmp",
                                             ".history.json.ABCDEF0123456789.tmp"};
    const std::vector<std::string> not_theirs = {
        ".history.json.0123456789abcde.tmp",      // 15 digits
        ".history.json.0123456789abcdeg.tmp",     // not hexadecimal
        ".history.json.0123456789abcdef.tmpx",    // another ending
        "history.json.0123456789abcdef.tmp",      // no leading dot
        ".vocabulary.json.0123456789abcdef.tmp",  // another store's
        ".history.json.unreadable-20260105T093000Z",
    };
    // The same files are laid out for both guard states, and only the fate of the fresh temporary
    // file differs.
    for (auto guard : {ofs::DataFolderGuard::Held, ofs::DataFolderGuard::NotHeld}) {
        SCOPED_TRACE(guard == ofs::DataFolderGuard::Held ? "held" : "not held");
        TempDir dir;
        for (const auto& name : theirs) {
            write_file(dir / name, "old");
            // At 61 s these are old enough to be removed even when the guard is not held.
            set_age(dir / name, now, 61s);
        }
        // This name fits the pattern too, but its modification time is the present. It goes only
        // when the guard is held.
        write_file(dir / ".history.json.fedcba9876543210.tmp", "fresh");
        for (const auto& name : not_theirs) {
            write_file(dir / name, "x");
            // An hour is well past the age needed, so only their names can be what keeps these
            // files.
            set_age(dir / name, now, 3600s);
        }
        // Not a file a save made, whatever its name.
        fs::create_directory(dir / ".history.json.00000000000000aa.tmp");
        // The age is set after the folder is made, so that being a folder is the only thing that
        // spares it.
        set_age(dir / ".history.json.00000000000000aa.tmp", now, 3600s);

        CaptureLog captured;
        ofs::remove_leftovers(*log, dir / "history.json", guard, now);
        for (const auto& name : theirs) {
            EXPECT_FALSE(fs::exists(dir / name)) << name;
            EXPECT_TRUE(captured.contains(
                spdlog::level::info, "Removed leftover temporary file: " + (dir / name).string()));
        }
        // A save that may still be running elsewhere is left alone without the guard.
        EXPECT_EQ(fs::exists(dir / ".history.json.fedcba9876543210.tmp"),
                  guard == ofs::DataFolderGuard::NotHeld);
        for (const auto& name : not_theirs) EXPECT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_TRUE(fs::is_directory(dir / ".history.json.00000000000000aa.tmp"));
    }
}

TEST(StoreFile, AnUnreadableFileBehindALinkIsKeptAsideBesideItsTarget) {
    TempDir dir;
    const auto data = dir.path() / "data";
    const auto sync = dir.path() / "sync";
    fs::create_directories(data);
    fs::create_directories(sync);
    // The JSON breaks off in the middle of an object, so the text can be read but not parsed.
    write_file(sync / "history.json", "[{\"id\":");
    fs::create_symlink(sync / "history.json", data / "history.json");

    CaptureLog captured;
    auto storage = orvane::history::history_load(data, ofs::DataFolderGuard::Held);
    // Once this returns, the new entry must be in the target file and the damaged bytes in a file
    // beside it.
    auto added = orvane::history::history_add_entry(*storage, "t", "r", "Desktop", std::nullopt);

    // A save that renamed its new file onto the link's own path would replace the link with a
    // plain file, and the sync folder would no longer get the changes.
    ASSERT_TRUE(fs::is_symlink(data / "history.json"));
    EXPECT_EQ(fs::read_symlink(data / "history.json"), sync / "history.json");
    EXPECT_NE(read_file(sync / "history.json").find(added.id), std::string::npos);
    std::vector<fs::path> kept;
    // The name carries the time of the run, so the file is found by its prefix. Looking in the
    // sync folder also proves that it was put beside the target, not beside the link.
    for (const auto& e : fs::directory_iterator(sync)) {
        if (e.path().filename().string().starts_with("history.json.unreadable-"))
            kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), "[{\"id\":");
    EXPECT_TRUE(captured.contains(spdlog::level::warn, "Kept the unreadable file " +
                                                           (sync / "history.json").string() +
                                                           " aside as " + kept[0].string()));
}

TEST(StoreFile, AFileThatCannotBeKeptAsideIsNeitherReplacedNorForgotten) {
    TempDir dir;
    const auto log = orvane::core::logging::logger("orvane::history");
    // No room in the name for the kept-aside suffix: the rename fails.
    const auto path = dir.path() / (std::string(240, 'h') + ".json");
    // The name has 245 bytes, within the usual limit of 255. A suffix such as
    // .unreadable-20260105T093000Z adds 28 and makes 273, too long for a rename.
    write_file(path, "damaged");
    ofs::StoreFile file(path);
    // The load is Ok because the bytes are valid text. Whether the content makes sense is for the
    // caller to judge, who reports it with mark_unusable.
    ASSERT_EQ(file.load(*log, ofs::DataFolderGuard::Held).status, ofs::ReadStatus::Ok);
    file.mark_unusable();

    CaptureLog captured;
    // The second attempt shows that the mark outlasts a failed write: were it cleared by the
    // first, this write would replace the damaged file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(file.write(*log, "[]").status, ofs::StoreFile::Written::Skipped);
        EXPECT_EQ(read_file(path), "damaged");
    }
    // Each skipped write reports the reason again, hence two equal lines.
    EXPECT_EQ(captured.count(spdlog::level::err, "Not writing " + path.string() +
                                                     ": the unreadable file could not be kept "
                                                     "aside: File name too long (os error 36)"),
              2u);
}

}  // namespace
