// The single-instance guard with real Unix sockets and lock files in a
// temporary folder: who becomes the instance, what a later launch hands over,
// and that nothing left behind by a dead instance stops the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/linux/single_instance_unix.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::InstanceClaim;
using orvane::platform::SecondLaunch;
using orvane::platform::linux::claim_single_instance;
using orvane::platform::linux::instance_dir_from;
using Kind = InstanceClaim::Kind;

// Collects what the running instance is handed, from the guard's thread.
struct Launches {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SecondLaunch> seen;

    auto handler() {
        return [this](SecondLaunch launch) {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(launch));
            changed.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 3s, [&] { return seen.size() >= count; });
    }
};

TEST(SingleInstance, FolderIsTheRuntimeFolderWhenAbsoluteElseOneInTheDataFolder) {
    const std::filesystem::path data = "/home/u/.local/share/orvane";
    struct Case {
        std::optional<std::string> runtime;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000/orvane"},
        {std::nullopt, data / "instance"},
        {"", data / "instance"},
        {"relative/run", data / "instance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("<unset>"));
        EXPECT_EQ(instance_dir_from(c.runtime, data), c.expected);
    }
}

TEST(SingleInstance, LaterLaunchIsHandedOverWithItsArgumentsAndFolder) {
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "run" / "orvane";
    auto first = claim_single_instance(dir, {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Handed over before anyone listens: kept and delivered once listening starts.
    const SecondLaunch early{{"--automation", "名字 with\nnewline"}, "/tmp/某处"};
    const auto second = claim_single_instance(dir, early);
    EXPECT_EQ(second.kind, Kind::HandedOver) << second.error;
    EXPECT_EQ(second.guard, nullptr);

    Launches launches;
    first.guard->listen(launches.handler());
    ASSERT_TRUE(launches.wait_for(1));
    const auto third = claim_single_instance(dir, {{}, "/"});
    EXPECT_EQ(third.kind, Kind::HandedOver) << third.error;
    ASSERT_TRUE(launches.wait_for(2));
    EXPECT_EQ(launches.seen[0].args, early.args);
    EXPECT_EQ(launches.seen[0].cwd, early.cwd);
    EXPECT_TRUE(launches.seen[1].args.empty());
    EXPECT_EQ(launches.seen[1].cwd, "/");

    // Released with the guard: the next launch is the instance again.
    first.guard.reset();
    auto next = claim_single_instance(dir, {});
    EXPECT_EQ(next.kind, Kind::Primary) << next.error;
}

TEST(SingleInstance, SocketLeftByADeadInstanceIsReplaced) {
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "orvane";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // A bound socket whose owner is gone: connecting to it is refused.
    const auto path = dir / "instance.sock";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    auto first = claim_single_instance(dir, {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    Launches launches;
    first.guard->listen(launches.handler());
    EXPECT_EQ(claim_single_instance(dir, {{"x"}, "/"}).kind, Kind::HandedOver);
    EXPECT_TRUE(launches.wait_for(1));
}

TEST(SingleInstance, HolderThatNeverAnswersIsReportedNotJoined) {
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "orvane";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Another process holds the lock but has no socket (hung in its start-up).
    const int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto claim = claim_single_instance(dir, {}, 300ms);
    EXPECT_EQ(claim.kind, Kind::Unanswered);
    EXPECT_FALSE(claim.error.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ::close(lock);
}

TEST(SingleInstance, FolderThatIsNotAPrivateFolderOfThisUser) {
    orvane::testing::TempDir tmp;
    // Too open: made private before use.
    const auto open_dir = tmp.path() / "open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
    ::chmod(open_dir.c_str(), 0777);
    auto claim = claim_single_instance(open_dir, {});
    EXPECT_EQ(claim.kind, Kind::Primary) << claim.error;
    struct stat info {};
    ASSERT_EQ(::stat(open_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Not a folder at all: the program runs unguarded rather than not at all.
    const auto file = tmp.path() / "file";
    orvane::testing::write_file(file, "x");
    const auto on_file = claim_single_instance(file, {});
    EXPECT_EQ(on_file.kind, Kind::Unguarded);
    EXPECT_NE(on_file.error.find("not a folder"), std::string::npos) << on_file.error;
}

}  // namespace
