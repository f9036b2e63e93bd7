#include "core/logging/daily_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

using namespace std::chrono;
using orvane::core::logging::daily_file_name;
using orvane::core::logging::DailyFileSink;

namespace {

sys_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(DailyFile, NameIsTheUtcDay) {
    EXPECT_EQ(daily_file_name(at(2026, 12, 15, 0, 0, 0)), "orvane.log.2026-12-15");
    EXPECT_EQ(daily_file_name(at(2026, 12, 15, 23, 59, 59) + milliseconds(999)),
              "orvane.log.2026-12-15");
    EXPECT_EQ(daily_file_name(at(2027, 1, 1, 0, 0, 0)), "orvane.log.2027-01-01");
    EXPECT_EQ(daily_file_name(at(2028, 2, 29, 12, 0, 0)), "orvane.log.2028-02-29");
}

TEST(DailyFile, CreatesFolderAppendsAndSwitchesAtUtcMidnight) {
    TempDir tmp;
    const auto dir = tmp.path() / "data" / "logs";
    system_clock::time_point now = at(2026, 12, 15, 23, 59, 58);
    auto clock = [&now] { return now; };

    {
        auto sink = DailyFileSink::open(dir, clock);
        ASSERT_TRUE(sink.ok()) << sink.error();
        EXPECT_EQ(sink.value()->current_path(), dir / "orvane.log.2026-12-15");
        sink.value()->write("first run\n");
    }
    ASSERT_EQ(read_file(dir / "orvane.log.2026-12-15"), "first run\n");

    // A second start on the same day appends to that day's file.
    auto sink = DailyFileSink::open(dir, clock);
    ASSERT_TRUE(sink.ok()) << sink.error();
    sink.value()->write("second run\n");
    sink.value()->flush();
    EXPECT_EQ(read_file(dir / "orvane.log.2026-12-15"), "first run\nsecond run\n");

    now = at(2026, 12, 15, 23, 59, 59) + milliseconds(999);
    sink.value()->write("last of the day\n");
    now = at(2026, 12, 16, 0, 0, 0);
    sink.value()->write("next day\n");
    sink.value()->flush();
    EXPECT_EQ(sink.value()->current_path(), dir / "orvane.log.2026-12-16");
    EXPECT_EQ(read_file(dir / "orvane.log.2026-12-15"), "first run\nsecond run\nlast of the day\n");
    EXPECT_EQ(read_file(dir / "orvane.log.2026-12-16"), "next day\n");

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DailyFile, OpenFailsWhenTheFolderCannotBeMade) {
    TempDir tmp;
    write_file(tmp / "plain", "x");
    auto sink = DailyFileSink::open(tmp / "plain" / "logs");
    ASSERT_FALSE(sink.ok());
    EXPECT_NE(sink.error().find("Not a directory (os error 20)"), std::string::npos)
        << sink.error();
}

}  // namespace

namespace {

// A small tmpfs of its own (root only; skipped elsewhere), unmounted at the end.
struct SmallDisk {
    std::filesystem::path dir;
    bool mounted = false;
    explicit SmallDisk(std::filesystem::path where) : dir(std::move(where)) {
        std::filesystem::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    // Fills what is left with a file of its own.
    void fill() {
        const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(512, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }
    void free_space() { std::filesystem::remove(dir / "filler"); }
};

}  // namespace

// The log on a disk that fills: the writes that do not fit are lost, the
// sink goes on, and once there is room the next line starts on its own line
// after the cut one.
TEST(DailyFile, AFullDiskCutsLinesButNotTheNextOne) {
    TempDir tmp;
    SmallDisk disk(tmp.path() / "logs");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    system_clock::time_point now = at(2026, 12, 15, 10, 0, 0);
    auto sink = DailyFileSink::open(disk.dir, [&now] { return now; });
    ASSERT_TRUE(sink.ok()) << sink.error();
    sink.value()->write("first\n");
    sink.value()->flush();
    disk.fill();

    // More than the rest of the file's last page: the write is cut inside a line.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "line " + std::to_string(i) + " of the full disk\n";
    sink.value()->write(many);
    sink.value()->flush();
    sink.value()->write("lost\n");
    sink.value()->flush();
    disk.free_space();
    sink.value()->write("after\n");
    sink.value()->flush();

    const auto text = read_file(disk.dir / daily_file_name(now));
    ASSERT_TRUE(text.starts_with("first\nline 0 of the full disk\n")) << text.substr(0, 80);
    ASSERT_TRUE(text.ends_with("\nafter\n"))
        << text.substr(text.size() > 80 ? text.size() - 80 : 0);
    EXPECT_LT(text.size(), std::string("first\n").size() + many.size());
    EXPECT_EQ(text.find("lost"), std::string::npos);
    // Every line but the cut one is whole.
    std::size_t cut = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto end = text.find('\n', begin);
        const auto line = text.substr(begin, end - begin);
        if (line != "first" && line != "after" && !line.ends_with(" of the full disk")) ++cut;
        begin = end + 1;
    }
    EXPECT_EQ(cut, 1u);
}
