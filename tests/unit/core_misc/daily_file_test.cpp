#include "core/logging/daily_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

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
