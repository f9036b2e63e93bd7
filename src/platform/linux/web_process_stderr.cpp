#include "platform/linux/web_process_stderr.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "core/logging/logging.hpp"

namespace orvane::platform::linux {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::web_process");
    return logger;
}

// A line longer than this without its newline is passed on as it is.
constexpr std::size_t max_line = 64 * 1024;

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A terminal that went away: the text has nowhere to go.
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

struct WebProcessStderr::Reader {
    int pipe_in = -1;
    int terminal = -1;  // a copy of the original standard error, owned here
    std::mutex logging_lock;
    bool logging = true;

    // One complete line, its newline included when it had one.
    void line(std::string_view text) {
        std::string_view bare = text;
        if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
        if (is_media_capture_debug_line(bare)) {
            std::lock_guard lock(logging_lock);
            if (logging) {
                log()->debug("{}", bare);
                return;
            }
        }
        write_all(terminal, text.data(), text.size());
    }

    // Until every process holding the pipe has closed it.
    void run() {
        // A closed terminal answers a write with EPIPE here instead of ending
        // the program, as it would have ended only the web process before.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::string pending;
        std::array<char, 4096> chunk{};
        for (;;) {
            const ssize_t n = ::read(pipe_in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(chunk.data(), static_cast<std::size_t>(n));
            std::size_t from = 0;
            for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos;
                 from = end + 1)
                line(std::string_view(pending).substr(from, end + 1 - from));
            pending.erase(0, from);
            if (pending.size() > max_line) {
                write_all(terminal, pending.data(), pending.size());
                pending.clear();
            }
        }
        if (!pending.empty()) line(pending);
        ::close(pipe_in);
        ::close(terminal);
    }
};

std::unique_ptr<WebProcessStderr> WebProcessStderr::capture() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int terminal = saved >= 0 ? ::fcntl(saved, F_DUPFD_CLOEXEC, 3) : -1;
    // dup2 clears close-on-exec on the new standard error: the children
    // inherit the pipe's writing end there and nowhere else.
    if (terminal < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        for (int fd : {fds[0], fds[1], saved, terminal})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }
    ::close(fds[1]);
    auto reader = std::make_shared<Reader>();
    reader->pipe_in = fds[0];
    reader->terminal = terminal;
    // Detached: it ends when the last web process does, which may be after
    // this object and the rest of the program are gone, so it holds its own
    // state and touches the log only while this object lives.
    std::thread([reader] { reader->run(); }).detach();
    return std::unique_ptr<WebProcessStderr>(new WebProcessStderr(std::move(reader), saved));
}

WebProcessStderr::WebProcessStderr(std::shared_ptr<Reader> reader, int saved_stderr)
    : reader_(std::move(reader)), saved_stderr_(saved_stderr) {}

void WebProcessStderr::release() {
    if (saved_stderr_ < 0) return;
    // Closes this process's writing end too, so the reader sees the end of
    // the pipe once the web processes are gone.
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    saved_stderr_ = -1;
}

WebProcessStderr::~WebProcessStderr() {
    release();
    std::lock_guard lock(reader_->logging_lock);
    reader_->logging = false;
}

bool is_media_capture_debug_line(std::string_view line) {
    static constexpr std::string_view prefixes[] = {
        "Audio capture was requested but no device was found amongst ",
        "Video capture was requested but no device was found amongst ",
        "MediaConstraint ",
        "BooleanConstraint ",
        "DoubleConstraint ",
        "IntConstraint ",
    };
    for (std::string_view prefix : prefixes)
        if (line.substr(0, prefix.size()) == prefix) return true;
    return false;
}

}  // namespace orvane::platform::linux
