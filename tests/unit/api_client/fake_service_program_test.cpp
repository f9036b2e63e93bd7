// The standalone fake service (the program end-to-end runs start) accepts on
// its WebSocket every access token its REST side issued and has not revoked.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "api_client/api_client.hpp"
#include "core/runtime/runtime.hpp"
#include "network/websocket_client.hpp"
#include "support/sync_await.hpp"

extern char** environ;

namespace orvane::api_client {
namespace {

namespace asio = boost::asio;

// The program, started with its output on a pipe; stopped with SIGTERM.
class FakeServiceProgram {
  public:
    explicit FakeServiceProgram(const std::string& account) {
        // The program is looked up beside the running test binary, through /proc/self/exe, so the
        // test works from whatever directory it is started in.
        const auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake_service";
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe; the parent keeps the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string path = program.string();
        std::string flag = "--account";
        std::string value = account;
        char* argv[] = {const_cast<char*>(path.c_str()), flag.data(), value.data(), nullptr};
        const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // posix_spawn returns the error number itself. A destructor does not run when its
        // constructor throws, so the read end has to be closed here.
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + path);
        }
        output_ = ::fdopen(out[0], "r");
        // It prints PORT=, BASE_URL=, WS_URL= and CA_FILE= once it listens.
        char line[512];
        // Reading blocks until the CA_FILE= line, so the service is listening when the constructor
        // returns. If the program exits early, fgets sees the end of the output and both addresses
        // stay empty; that needs the parent's copy of the write end closed first. Lines after
        // CA_FILE= are not read, so the two addresses must come before it.
        while (std::fgets(line, sizeof line, output_)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            // The offsets are the prefix lengths: "BASE_URL=" has 9 characters and "WS_URL=" has
            // 7.
            if (text.rfind("BASE_URL=", 0) == 0) base_url = text.substr(9);
            if (text.rfind("WS_URL=", 0) == 0) ws_url = text.substr(7);
            if (text.rfind("CA_FILE=", 0) == 0) break;
        }
    }
    // The pipe is closed after the wait, so the program can still write while it shuts down
    // without getting SIGPIPE.
    ~FakeServiceProgram() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (output_) std::fclose(output_);
    }

    std::string base_url;
    std::string ws_url;

  private:
    // Filled in by posix_spawn. The destructor runs only for a finished constructor, so it does
    // not see -1, which kill would take as every process it may signal.
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
};

TEST(FakeServiceProgram, EveryIssuedTokenOpensTheWebSocket) {
    FakeServiceProgram service("ann@example.com:pw");
    ASSERT_FALSE(service.base_url.empty());
    ApiClient client(service.base_url);
    auto first = testing::sync_await(client.login("ann@example.com", "pw"));
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = testing::sync_await(client.login("ann@example.com", "pw"));
    ASSERT_TRUE(second.ok()) << second.error();
    // Two logins must give different tokens, or the table below would try the same one twice.
    ASSERT_NE(first.value().access_token, second.value().access_token);

    core::runtime::Runtime rt{2};
    struct TokenCase {
        std::string token;
        bool accepted;
    };
    // The last case is the control: a service that let everyone in would pass the first two.
    const TokenCase cases[] = {
        {first.value().access_token, true},
        {second.value().access_token, true},
        {"never-issued", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        network::WebSocketConfig config;
        config.url = service.ws_url;
        auto ws = std::make_shared<network::WebSocketClient>(rt.executor(), config);
        auto incoming = std::move(*ws->take_incoming_rx());
        const std::string token = c.token;
        // The lambda holds its own copies of the pointer and the token. The token is set before
        // connect, so that the connection attempt can present it.
        const auto result = testing::sync_await(
            rt.executor(), [ws, token]() -> asio::awaitable<network::ConnectResult> {
                co_await ws->set_token(token);
                co_return co_await ws->connect();
            });
        EXPECT_EQ(result.ok, c.accepted) << result.error;
        if (result.ok) {
            testing::sync_await(rt.executor(),
                                [ws]() -> asio::awaitable<void> { co_await ws->disconnect(); });
        }
    }
}

}  // namespace
}  // namespace orvane::api_client
