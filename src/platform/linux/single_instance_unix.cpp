#include "platform/linux/single_instance_unix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <variant>

#include "core/fs/atomic_write.hpp"
#include "core/fs/ensure_dir.hpp"
#include "core/fs/read_text_file.hpp"
#include "core/json/bounded_parse.hpp"

namespace orvane::platform::linux {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "instance.lock";
// Beside the lock: the path of the holder's socket, one line.
constexpr const char* kAddressName = "instance.address";
// A launch message is a command line and a folder; anything longer is not one.
constexpr std::size_t kMaxMessage = 64 * 1024;
// How long the running instance waits for a connected launch to say its piece.
constexpr int kReadTimeoutMs = 1000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A socket's place: a path, or a name in Linux's abstract namespace, which
// has no file and no folder (written "@name" in the address file).
struct SocketPlace {
    sockaddr_un address{};
    socklen_t size = 0;
};

std::optional<SocketPlace> place_of(const std::string& text) {
    SocketPlace place;
    place.address.sun_family = AF_UNIX;
    if (text.size() >= sizeof(place.address.sun_path)) return std::nullopt;
    if (text.starts_with('@')) {
        // The leading NUL marks the abstract namespace; the name's length is
        // part of the address.
        std::memcpy(place.address.sun_path + 1, text.data() + 1, text.size() - 1);
        place.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size());
    } else {
        std::memcpy(place.address.sun_path, text.c_str(), text.size() + 1);
        place.size = sizeof place.address;
    }
    return place;
}

bool peer_is_us(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The folder must be ours and closed to others: the socket in it accepts
// command lines, and the lock in it decides who runs.
std::string prepare_dir(const std::filesystem::path& dir) {
    // Missing parents are made private too (the data folder, in the fallback).
    if (auto made = core::fs::ensure_dir(dir.parent_path()); !made.ok()) return made.error();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_text("mkdir");
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return errno_text("lstat");
    if (!S_ISDIR(info.st_mode)) return dir.string() + " is not a folder";
    if (info.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return errno_text("chmod");
    return {};
}

// Reads until end of stream, the limit or the deadline.
std::optional<std::string> read_all(int fd, Clock::time_point deadline, std::size_t limit) {
    std::string text;
    char buffer[4096];
    while (text.size() <= limit) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find('\n') != std::string::npos) return text;
    }
    return std::nullopt;
}

bool write_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<SecondLaunch> parse_launch(const std::string& line) {
    // From another process: nested no deeper than the strict reader allows.
    auto parsed = core::json::parse_bounded(line);
    if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
    const auto& value = parsed.value();
    SecondLaunch launch;
    const auto args = value.find("args");
    if (args != value.end() && args->is_array()) {
        for (const auto& arg : *args) {
            if (arg.is_string()) launch.args.push_back(arg.get<std::string>());
        }
    }
    const auto cwd = value.find("cwd");
    if (cwd != value.end() && cwd->is_string()) launch.cwd = cwd->get<std::string>();
    return launch;
}

class UnixInstanceGuard final : public SingleInstanceGuard {
  public:
    UnixInstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                      std::filesystem::path address_path)
        : lock_fd_(lock_fd),
          listen_fd_(listen_fd),
          socket_path_(std::move(socket_path)),
          address_path_(std::move(address_path)) {
        // Without a socket the lock still guards the folder; nobody can be
        // served, though.
        if (listen_fd_ < 0) return;
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }

    ~UnixInstanceGuard() override {
        if (wake_[1] >= 0) {
            const char stop = 's';
            [[maybe_unused]] const auto n = ::write(wake_[1], &stop, 1);
        }
        if (thread_.joinable()) thread_.join();
        // Still the holder of the lock: the socket and its address are ours to remove.
        if (listen_fd_ >= 0) {
            ::unlink(address_path_.c_str());
            if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
            ::close(listen_fd_);
        }
        for (int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
        ::close(lock_fd_);
    }

    void listen(Handler handler) override {
        std::deque<SecondLaunch> early;
        {
            std::lock_guard lock(mutex_);
            handler_ = std::make_shared<Handler>(std::move(handler));
            early.swap(waiting_);
        }
        for (auto& launch : early) (*handler_)(std::move(launch));
    }

  private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & POLLIN)) return;
            if (fds[0].revents & POLLIN) take_one();
        }
    }

    void take_one() {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Only this user's own launches are taken: the folder is private, and
        // the peer's credentials say so again for the socket itself (and are
        // all there is for a socket in the abstract namespace).
        const bool ours = peer_is_us(fd);
        std::optional<SecondLaunch> launch;
        if (ours) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
            if (auto text = read_all(fd, deadline, kMaxMessage)) launch = parse_launch(*text);
        }
        if (launch) write_all(fd, "ok\n");
        ::close(fd);
        if (!launch) return;
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
            if (!handler) waiting_.push_back(std::move(*launch));
        }
        if (handler) (*handler)(std::move(*launch));
    }

    int lock_fd_;
    int listen_fd_;
    std::filesystem::path socket_path_;
    std::filesystem::path address_path_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::shared_ptr<Handler> handler_;
    std::deque<SecondLaunch> waiting_;
    std::thread thread_;
};

InstanceClaim unguarded(std::string error) {
    InstanceClaim claim;
    claim.kind = InstanceClaim::Kind::Unguarded;
    claim.error = std::move(error);
    return claim;
}

// The socket's name in its folder: one of this data folder's own (the folder
// of the lock, by device and inode), since several data folders may share one
// runtime folder.
std::string socket_name(const struct stat& lock_dir) {
    char name[64];
    std::snprintf(name, sizeof name, "instance-%llx-%llx.sock",
                  static_cast<unsigned long long>(lock_dir.st_dev),
                  static_cast<unsigned long long>(lock_dir.st_ino));
    return name;
}

// A listening socket at `place`, or the reason there is none.
std::variant<int, std::string> listen_at(const SocketPlace& place) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_text("socket");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&place.address), place.size) != 0 ||
        ::listen(fd, 8) != 0) {
        auto error = errno_text("bind");
        ::close(fd);
        return error;
    }
    return fd;
}

// A listening socket in `dir` with its path, or the reason there is none.
std::variant<std::pair<int, std::string>, std::string> listen_in(const std::filesystem::path& dir,
                                                                 const std::string& name) {
    if (auto error = prepare_dir(dir); !error.empty()) return error;
    const auto path = dir / name;
    const auto place = place_of(path.native());
    if (!place || path.native().starts_with('@')) return "socket path too long: " + path.string();
    // Whatever socket file is there was left by an instance that no longer
    // holds the lock: it answers nobody, so it is replaced.
    ::unlink(path.c_str());
    auto listening = listen_at(*place);
    if (auto* error = std::get_if<std::string>(&listening)) return std::move(*error);
    return std::pair{std::get<int>(listening), path.native()};
}

// A listening socket in the abstract namespace, which fits whatever the data
// folder's path: under a random name (nobody can take it first on purpose),
// known only from the address file in the private lock folder. Anyone may
// connect to such a socket; the peer's uid is checked on both ends.
std::variant<std::pair<int, std::string>, std::string> listen_abstract() {
    std::string last_error;
    for (int attempt = 0; attempt < 4; ++attempt) {
        unsigned char bytes[16];
        const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (random < 0) return errno_text("open /dev/urandom");
        const bool filled = ::read(random, bytes, sizeof bytes) == sizeof bytes;
        ::close(random);
        if (!filled) return "cannot read /dev/urandom";
        std::string name = "@orvane-instance-";
        for (unsigned char b : bytes) {
            static constexpr char digits[] = "0123456789abcdef";
            name += digits[b >> 4];
            name += digits[b & 15];
        }
        auto listening = listen_at(*place_of(name));
        if (auto* fd = std::get_if<int>(&listening)) return std::pair{*fd, name};
        last_error = std::get<std::string>(listening);
    }
    return last_error;
}

InstanceClaim become_primary(int lock_fd, const InstancePlaces& places,
                             const struct stat& lock_dir) {
    const auto name = socket_name(lock_dir);
    const auto address_path = places.lock_dir / kAddressName;
    InstanceClaim claim;
    claim.kind = InstanceClaim::Kind::Primary;
    auto listening = listen_in(places.socket_dir, name);
    // The runtime folder unusable (or its path too long): beside the lock then,
    // and where that does not fit either, in the abstract namespace.
    if (std::holds_alternative<std::string>(listening) && places.socket_dir != places.lock_dir)
        listening = listen_in(places.lock_dir, name);
    if (std::holds_alternative<std::string>(listening)) {
        auto path_error = std::get<std::string>(listening);
        listening = listen_abstract();
        if (auto* error = std::get_if<std::string>(&listening))
            claim.error = "no socket for later launches: " + path_error + "; " + *error;
    }
    if (auto* made = std::get_if<std::pair<int, std::string>>(&listening)) {
        auto [fd, socket_text] = std::move(*made);
        if (auto written = core::fs::atomic_write(address_path, socket_text + "\n"); written.ok()) {
            const bool abstract = socket_text.starts_with('@');
            claim.guard = std::make_unique<UnixInstanceGuard>(
                lock_fd, fd,
                abstract ? std::filesystem::path() : std::filesystem::path(socket_text),
                address_path);
            return claim;
        } else {
            claim.error = "cannot write " + address_path.string() + ": " + written.error();
        }
        if (!socket_text.starts_with('@')) ::unlink(socket_text.c_str());
        ::close(fd);
    }
    // The lock stays held whatever became of the socket: this instance is the
    // folder's one, and a later launch that finds no socket to hand over to
    // ends without starting. An address left by a predecessor must not send
    // it there.
    ::unlink(address_path.c_str());
    claim.guard =
        std::make_unique<UnixInstanceGuard>(lock_fd, -1, std::filesystem::path(), address_path);
    return claim;
}

// The socket the holder of the lock named beside it, once it has.
std::optional<SocketPlace> holder_address(const std::filesystem::path& lock_dir) {
    const auto read = core::fs::read_text_file(lock_dir / kAddressName);
    if (read.status != core::fs::ReadStatus::Ok) return std::nullopt;
    std::string text = read.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text == "@" || text.find('\n') != std::string::npos) return std::nullopt;
    return place_of(text);
}

InstanceClaim hand_over(const std::filesystem::path& lock_dir, const SecondLaunch& launch,
                        std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    nlohmann::json message = {{"args", launch.args}, {"cwd", launch.cwd}};
    const std::string line =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string last_error = "no answer";
    while (Clock::now() < deadline) {
        // Read afresh each time: the holder may not have named its socket yet,
        // or the name may still be its predecessor's.
        const auto address = holder_address(lock_dir);
        if (!address) {
            last_error = "the running instance has not named its socket";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return {InstanceClaim::Kind::Unanswered, nullptr, errno_text("socket")};
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address->address), address->size) !=
            0) {
            // The holder of the lock may not be listening yet.
            last_error = errno_text("connect");
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        bool taken = false;
        if (!peer_is_us(fd)) {
            // Not the instance of this user: its command line is not for them.
            last_error = "the socket named in " + (lock_dir / kAddressName).string() +
                         " belongs to another user";
        } else if (write_all(fd, line)) {
            ::shutdown(fd, SHUT_WR);
            const auto answer = read_all(fd, deadline, 16);
            taken = answer && answer->rfind("ok", 0) == 0;
            if (!taken) last_error = "the running instance did not take the launch";
        } else {
            last_error = errno_text("send");
        }
        ::close(fd);
        if (taken) return {InstanceClaim::Kind::HandedOver, nullptr, {}};
        break;
    }
    return {InstanceClaim::Kind::Unanswered, nullptr, last_error};
}

}  // namespace

InstancePlaces instance_places_from(const std::optional<std::string>& xdg_runtime_dir,
                                    const std::filesystem::path& data_dir) {
    InstancePlaces places{data_dir / "instance", data_dir / "instance"};
    if (xdg_runtime_dir && std::filesystem::path(*xdg_runtime_dir).is_absolute())
        places.socket_dir = std::filesystem::path(*xdg_runtime_dir) / "orvane";
    return places;
}

InstancePlaces instance_places(const std::filesystem::path& data_dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return instance_places_from(
        runtime && *runtime ? std::optional<std::string>(runtime) : std::nullopt, data_dir);
}

InstanceClaim claim_single_instance(const InstancePlaces& places, const SecondLaunch& launch,
                                    std::chrono::milliseconds handover_timeout) {
    if (auto error = prepare_dir(places.lock_dir); !error.empty())
        return unguarded(std::move(error));
    struct stat lock_dir {};
    if (::stat(places.lock_dir.c_str(), &lock_dir) != 0) return unguarded(errno_text("stat"));

    const auto lock_path = places.lock_dir / kLockName;
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return unguarded(errno_text("open lock"));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return become_primary(lock_fd, places, lock_dir);
    const int lock_errno = errno;
    ::close(lock_fd);
    if (lock_errno != EWOULDBLOCK) {
        errno = lock_errno;
        return unguarded(errno_text("flock"));
    }
    return hand_over(places.lock_dir, launch, handover_timeout);
}

}  // namespace orvane::platform::linux
