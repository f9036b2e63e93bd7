// The single-instance guard where its socket cannot go where it usually
// does: a data folder whose path is too long for a socket address, a holder
// whose socket or address could not be made, and a hand-over line nested
// beyond the strict reader's limit. The lock decides in every case.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "launches.hpp"
#include "platform/linux/single_instance_unix.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::InstanceClaim;
using orvane::platform::SecondLaunch;
using orvane::platform::linux::claim_single_instance;
using orvane::platform::linux::InstancePlaces;
using Kind = InstanceClaim::Kind;
namespace fs = std::filesystem;

using orvane::testing::Launches;

// A data folder of exactly `size` bytes under `base`.
fs::path folder_of_length(const fs::path& base, std::size_t size) {
    const std::string start = (base / "d").string();
    EXPECT_LT(start.size(), size);
    return start + std::string(size - start.size(), 'x');
}

std::string address_text(const InstancePlaces& p) {
    auto text = orvane::testing::read_file(p.lock_dir / "instance.address");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Connects, as `uid`, to the abstract socket the holder named and sends
// `line`; answers what came back before the holder closed. The child does only
// system calls: the test process has other threads.
std::string send_raw(const std::string& name, const std::string& line, uid_t uid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    int answer_pipe[2];
    if (::pipe(answer_pipe) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer_pipe[0]);
        if (uid != ::geteuid() && ::setresuid(uid, uid, uid) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) ::_exit(3);
        std::size_t sent = 0;
        while (sent < line.size()) {
            const auto n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[64];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const auto n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            if (::write(answer_pipe[1], buffer, static_cast<std::size_t>(n)) != n) break;
        }
        ::_exit(0);
    }
    ::close(answer_pipe[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::read(answer_pipe[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(answer_pipe[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed: " + std::to_string(status) + ">";
    return answer;
}

// No runtime folder and a data folder past the socket address's limit (the
// socket's path beside the lock passes the 108 bytes of an address near 73
// bytes of data folder).
TEST(InstanceGuard, ALongDataFolderIsStillGuardedAndReachedThroughTheAbstractNamespace) {
    orvane::testing::TempDir tmp;
    for (const std::size_t length : {118u, 200u}) {
        SCOPED_TRACE(length);
        const auto data = folder_of_length(tmp.path(), length);
        const InstancePlaces here{data / "instance", data / "instance"};
        auto first = claim_single_instance(here, {});
        ASSERT_EQ(first.kind, Kind::Primary) << first.error;
        EXPECT_TRUE(first.error.empty()) << first.error;
        EXPECT_TRUE(address_text(here).starts_with("@orvane-instance-")) << address_text(here);
        Launches launches;
        first.guard->listen(launches.handler());
        const auto later = claim_single_instance(here, {{"--x"}, "/"});
        EXPECT_EQ(later.kind, Kind::HandedOver) << later.error;
        ASSERT_TRUE(launches.wait_for(1));
        EXPECT_EQ(launches.seen[0].args, std::vector<std::string>{"--x"});
    }
}

// Anyone may connect to a socket in the abstract namespace: a line from a
// peer of another user, or one nested 100,000 levels deep, is not taken (no
// "ok", nothing delivered), and the guard goes on serving the next launch.
TEST(InstanceGuard, HandOversFromAnotherUserOrNestedTooDeeplyAreRefusedAndTheGuardServesOn) {
    orvane::testing::TempDir tmp;
    const auto data = folder_of_length(tmp.path(), 118);
    const InstancePlaces here{data / "instance", data / "instance"};
    auto first = claim_single_instance(here, {});
    ASSERT_EQ(first.kind, Kind::Primary) << first.error;
    Launches launches;
    first.guard->listen(launches.handler());
    const std::string good = "{\"args\":[\"ok\"],\"cwd\":\"/\"}\n";
    const std::string deep = R"({"args":)" + std::string(100'000, '[') + std::string(100'000, ']') +
                             R"(,"cwd":"/"})" + "\n";
    struct Refused {
        const char* what;
        const std::string& line;
        uid_t uid;
    };
    std::vector<Refused> refused = {{"nested too deeply", deep, ::geteuid()}};
    if (::geteuid() == 0) refused.push_back({"another user", good, 54321});
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(send_raw(address_text(here), r.line, r.uid), "");
    }
    EXPECT_EQ(send_raw(address_text(here), good, ::geteuid()), "ok\n");
    ASSERT_TRUE(launches.wait_for(1));
    EXPECT_EQ(launches.seen.size(), 1u);
    EXPECT_EQ(launches.seen[0].args, std::vector<std::string>{"ok"});
}

// The socket's address cannot be written (a folder in its place): the lock
// stays with the first instance, and a later launch is told, quickly, that
// it was not taken, rather than becoming a second instance.
TEST(InstanceGuard, AHolderWithoutASocketKeepsTheLockAndLaterLaunchesAreNotTaken) {
    orvane::testing::TempDir tmp;
    const auto data = tmp.path() / "data";
    const InstancePlaces here{data / "instance", tmp.path() / "run" / "orvane"};
    fs::create_directories(here.lock_dir / "instance.address");
    fs::permissions(data, fs::perms::owner_all);
    fs::permissions(here.lock_dir, fs::perms::owner_all);
    auto first = claim_single_instance(here, {});
    ASSERT_EQ(first.kind, Kind::Primary);
    EXPECT_NE(first.error.find("instance.address"), std::string::npos) << first.error;
    ASSERT_NE(first.guard, nullptr);
    first.guard->listen([](SecondLaunch) {});
    for (int i = 0; i < 2; ++i) {
        const auto later = claim_single_instance(here, {}, 300ms);
        EXPECT_EQ(later.kind, Kind::Unanswered) << later.error;
    }
    // Released with the guard: the next launch is the instance.
    first.guard.reset();
    fs::remove(here.lock_dir / "instance.address");
    EXPECT_EQ(claim_single_instance(here, {}).kind, Kind::Primary);
}

}  // namespace
