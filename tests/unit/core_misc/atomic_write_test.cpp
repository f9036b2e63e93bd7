/*
 * Tests that atomic_write replaces a file as a whole or leaves it as it was, and that its errors
 * carry the system's text and number. Each test works in its own temporary folder, compares file
 * contents, and counts folder entries to catch leftover temporary files. The failure test also
 * changes a process-wide size limit and signal setting, and puts both back.
 */
#include "core/fs/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "support/temp_dir.hpp"

using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

using orvane::core::fs::atomic_write;

namespace {

// A default-constructed iterator marks the end. The count covers one level only and leaves out the
// dot entries.
std::size_t entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    return st.st_mode & 07777;
}

TEST(AtomicWrite, WritesAndReplacesWithMode0600) {
    TempDir tmp;
    const auto path = tmp / "settings.json";
    ASSERT_TRUE(atomic_write(path, "{\"a\": 1}").ok());
    EXPECT_EQ(read_file(path), "{\"a\": 1}");
    EXPECT_EQ(mode_of(path), 0600u);

    ::chmod(path.c_str(), 0644);
    // The looser 0644 of the existing file must not carry over to its replacement. Empty contents
    // are a valid write and leave an empty file.
    ASSERT_TRUE(atomic_write(path, "").ok());
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(entries(tmp.path()), 1u);  // no temporary file left behind
}

TEST(AtomicWrite, ReaderNeverSeesAPartialFile) {
    TempDir tmp;
    const auto path = tmp / "history.json";
    // The two texts differ in letter and in length, 1 MiB against 1.5 MiB, so a short read or a
    // mixture equals neither.
    const std::string a(1 << 20, 'a');
    const std::string b((1 << 20) + (1 << 19), 'b');
    ASSERT_TRUE(atomic_write(path, a).ok());

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_file(path);
            if (seen != a && seen != b) ++torn;
            ++reads;
        }
    });
    // Even rounds write b and odd ones a, so each write changes the contents, starting with the a
    // written above.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(atomic_write(path, i % 2 ? a : b).ok());
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    // Without at least one read, a torn count of zero would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(AtomicWrite, FailedWriteLeavesTheOldFile) {
    TempDir tmp;
    const auto path = tmp / "vocabulary.json";
    write_file(path, "old contents");

    // A file-size limit makes the write itself fail half-way, even for root.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Once it is ignored, the write fails with error 27
    // instead.
    auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB cannot fit under a limit of 4096 bytes. The limit and the handler are restored before
    // the first assertion on the result, since a failing ASSERT leaves the test at once.
    const auto result = atomic_write(path, std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(path), "old contents");
    EXPECT_EQ(entries(tmp.path()), 1u);  // the temporary file is removed
}

TEST(AtomicWrite, ErrorTexts) {
    TempDir tmp;
    auto missing = atomic_write(tmp / "absent" / "settings.json", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "No such file or directory (os error 2)");  // the folder is not created

    write_file(tmp / "plain", "x");
    auto under_file = atomic_write(tmp / "plain" / "settings.json", "x");
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

    std::filesystem::create_directory(tmp / "folder");
    write_file(tmp / "folder" / "keep", "x");
    auto onto_dir = atomic_write(tmp / "folder", "x");
    ASSERT_FALSE(onto_dir.ok());
    EXPECT_EQ(onto_dir.error(), "Is a directory (os error 21)");
    // The two entries are plain and folder, so none of the three failed writes left anything at
    // this level.
    EXPECT_EQ(entries(tmp.path()), 2u);

    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        const auto locked = tmp / "locked";
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0500);
        // The result is kept and checked only after the folder is writable again, so a failed
        // check does not leave it locked.
        auto denied = atomic_write(locked / "settings.json", "x");
        ::chmod(locked.c_str(), 0700);
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
    }
}

}  // namespace
