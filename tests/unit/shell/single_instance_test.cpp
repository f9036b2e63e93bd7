// The single-instance guard with real Unix sockets and lock files in a
// temporary folder: who becomes the instance of a data folder, what a later
// launch hands over (whatever runtime folder it was given), and that nothing
// left behind by a dead instance stops the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "launches.hpp"
#include "platform/linux/single_instance_unix.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::InstanceClaim;
using orvane::platform::SecondLaunch;
using orvane::platform::linux::claim_single_instance;
using orvane::platform::linux::instance_places_from;
using orvane::platform::linux::InstancePlaces;
using Kind = InstanceClaim::Kind;

using orvane::testing::Launches;

// A data folder's places, with the socket in `run` (or beside the lock).
InstancePlaces places(const std::filesystem::path& data,
                      const std::optional<std::filesystem::path>& run) {
    return {data / "instance", run ? *run / "orvane" : data / "instance"};
}

// The socket the holder named beside its lock.
std::filesystem::path named_socket(const InstancePlaces& p) {
    auto text = orvane::testing::read_file(p.lock_dir / "instance.address");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(SingleInstance, LockIsTheDataFolderSocketTheRuntimeFolderWhenAbsolute) {
    const std::filesystem::path data = "/home/u/.local/share/orvane";
    struct Case {
        std::optional<std::string> runtime;
        std::filesystem::path socket_dir;
    };
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000/orvane"},
        {std::nullopt, data / "instance"},
        {"", data / "instance"},
        {"relative/run", data / "instance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("<unset>"));
        const auto p = instance_places_from(c.runtime, data);
        EXPECT_EQ(p.lock_dir, data / "instance");
        EXPECT_EQ(p.socket_dir, c.socket_dir);
    }
}

TEST(SingleInstance, LaterLaunchIsHandedOverWithItsArgumentsAndFolder) {
    orvane::testing::TempDir tmp;
    const auto here = places(tmp.path() / "data", tmp.path() / "run");
    auto first = claim_single_instance(here, {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    for (const auto& dir : {here.lock_dir, here.socket_dir}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_EQ(named_socket(here).parent_path(), here.socket_dir);

    // Handed over before anyone listens: kept and delivered once listening starts.
    const SecondLaunch early{{"--automation", "名字 with\nnewline"}, "/tmp/某处"};
    const auto second = claim_single_instance(here, early);
    EXPECT_EQ(second.kind, Kind::HandedOver) << second.error;
    EXPECT_EQ(second.guard, nullptr);

    Launches launches;
    first.guard->listen(launches.handler());
    ASSERT_TRUE(launches.wait_for(1));
    const auto third = claim_single_instance(here, {{}, "/"});
    EXPECT_EQ(third.kind, Kind::HandedOver) << third.error;
    ASSERT_TRUE(launches.wait_for(2));
    EXPECT_EQ(launches.seen[0].args, early.args);
    EXPECT_EQ(launches.seen[0].cwd, early.cwd);
    EXPECT_TRUE(launches.seen[1].args.empty());
    EXPECT_EQ(launches.seen[1].cwd, "/");

    // Released with the guard: its socket and its address go, and the next
    // launch is the instance again.
    const auto socket = named_socket(here);
    first.guard.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(here.lock_dir / "instance.address"));
    auto next = claim_single_instance(here, {});
    EXPECT_EQ(next.kind, Kind::Primary) << next.error;
}

// A cron job or a remote shell starts the program with another runtime folder
// or none: the data folder's lock still finds the running instance.
TEST(SingleInstance, LaunchWithAnotherRuntimeFolderReachesTheInstanceOfItsDataFolder) {
    orvane::testing::TempDir tmp;
    const auto data = tmp.path() / "data";
    auto first = claim_single_instance(places(data, tmp.path() / "run"), {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    Launches launches;
    first.guard->listen(launches.handler());
    const std::optional<std::filesystem::path> others[] = {tmp.path() / "other-run", std::nullopt};
    for (std::size_t i = 0; i < std::size(others); ++i) {
        SCOPED_TRACE(others[i] ? others[i]->string() : "<no runtime folder>");
        const auto later =
            claim_single_instance(places(data, others[i]), {{std::to_string(i)}, "/"});
        EXPECT_EQ(later.kind, Kind::HandedOver) << later.error;
        ASSERT_TRUE(launches.wait_for(i + 1));
        EXPECT_EQ(launches.seen[i].args, std::vector<std::string>{std::to_string(i)});
    }
    // The later launches made no socket of their own.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "other-run"));
}

// Two data folders on one runtime folder (two profiles of one user): two
// instances, each reached by the launches on its own data folder.
TEST(SingleInstance, DataFoldersSharingARuntimeFolderEachHaveTheirOwnInstance) {
    orvane::testing::TempDir tmp;
    const auto run = tmp.path() / "run";
    const auto a = places(tmp.path() / "a", run);
    const auto b = places(tmp.path() / "b", run);
    auto first_a = claim_single_instance(a, {});
    auto first_b = claim_single_instance(b, {});
    ASSERT_EQ(first_a.kind, Kind::Primary) << first_a.error;
    ASSERT_EQ(first_b.kind, Kind::Primary) << first_b.error;
    EXPECT_NE(named_socket(a), named_socket(b));
    Launches to_a, to_b;
    first_a.guard->listen(to_a.handler());
    first_b.guard->listen(to_b.handler());
    EXPECT_EQ(claim_single_instance(a, {{"a"}, "/"}).kind, Kind::HandedOver);
    EXPECT_EQ(claim_single_instance(b, {{"b"}, "/"}).kind, Kind::HandedOver);
    ASSERT_TRUE(to_a.wait_for(1));
    ASSERT_TRUE(to_b.wait_for(1));
    EXPECT_EQ(to_a.seen.at(0).args, std::vector<std::string>{"a"});
    EXPECT_EQ(to_b.seen.at(0).args, std::vector<std::string>{"b"});
}

TEST(SingleInstance, SocketAndAddressLeftByADeadInstanceAreReplaced) {
    orvane::testing::TempDir tmp;
    const auto here = places(tmp.path() / "data", tmp.path() / "run");
    std::filesystem::path path;
    {
        auto earlier = claim_single_instance(here, {});
        ASSERT_EQ(earlier.kind, Kind::Primary) << earlier.error;
        path = named_socket(here);
    }
    // What a killed instance leaves: a bound socket whose owner is gone
    // (connecting to it is refused) and the address naming it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    orvane::testing::write_file(here.lock_dir / "instance.address", path.string() + "\n");

    auto first = claim_single_instance(here, {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    Launches launches;
    first.guard->listen(launches.handler());
    EXPECT_EQ(claim_single_instance(here, {{"x"}, "/"}).kind, Kind::HandedOver);
    EXPECT_TRUE(launches.wait_for(1));
}

TEST(SingleInstance, HolderThatNeverAnswersIsReportedNotJoined) {
    orvane::testing::TempDir tmp;
    const auto here = places(tmp.path() / "data", tmp.path() / "run");
    ASSERT_EQ(::mkdir((tmp.path() / "data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(here.lock_dir.c_str(), 0700), 0);
    // Another process holds the lock but has named no socket (hung in its
    // start-up), or names one nobody listens on.
    const int lock = ::open((here.lock_dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "dead socket named" : "no socket named");
        if (named)
            orvane::testing::write_file(here.lock_dir / "instance.address",
                                        (tmp.path() / "gone.sock").string());
        const auto started = std::chrono::steady_clock::now();
        const auto claim = claim_single_instance(here, {}, 300ms);
        EXPECT_EQ(claim.kind, Kind::Unanswered);
        EXPECT_FALSE(claim.error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    ::close(lock);
}

TEST(SingleInstance, FoldersThatAreNotPrivateFoldersOfThisUser) {
    orvane::testing::TempDir tmp;
    // Too open: made private before use.
    const auto open_data = tmp.path() / "open";
    ASSERT_EQ(::mkdir(open_data.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((open_data / "instance").c_str(), 0755), 0);
    ::chmod((open_data / "instance").c_str(), 0777);
    auto claim = claim_single_instance(places(open_data, std::nullopt), {});
    EXPECT_EQ(claim.kind, Kind::Primary) << claim.error;
    struct stat info {};
    ASSERT_EQ(::stat((open_data / "instance").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A runtime folder that cannot serve: the socket goes beside the lock,
    // and later launches still find it.
    const auto data = tmp.path() / "data";
    orvane::testing::write_file(tmp.path() / "run-file", "x");
    const InstancePlaces odd{data / "instance", tmp.path() / "run-file"};
    auto beside = claim_single_instance(odd, {});
    ASSERT_EQ(beside.kind, Kind::Primary) << beside.error;
    EXPECT_EQ(named_socket(odd).parent_path(), odd.lock_dir);
    Launches launches;
    beside.guard->listen(launches.handler());
    EXPECT_EQ(claim_single_instance(places(data, tmp.path() / "run"), {{"y"}, "/"}).kind,
              Kind::HandedOver);
    EXPECT_TRUE(launches.wait_for(1));

    // The lock's folder not a folder at all: the program runs unguarded
    // rather than not at all.
    const auto file_data = tmp.path() / "file-data";
    ASSERT_EQ(::mkdir(file_data.c_str(), 0700), 0);
    orvane::testing::write_file(file_data / "instance", "x");
    const auto on_file = claim_single_instance(places(file_data, std::nullopt), {});
    EXPECT_EQ(on_file.kind, Kind::Unguarded);
    EXPECT_NE(on_file.error.find("not a folder"), std::string::npos) << on_file.error;
}

}  // namespace
