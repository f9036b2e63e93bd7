// The fake speech service as a program of its own, for end-to-end runs:
//   fake_service [--port N] [--tls] [--cert FILE --key FILE] [--token TOKEN]
//                [--transcript TEXT] [--ai-result TEXT] [--account EMAIL:PASSWORD]...
// The REST API is the fake REST handler; the WebSocket accepts --token and
// every access token the REST side has issued and not revoked. Prints PORT=, BASE_URL=,
// WS_URL= and CA_FILE= lines once it listens, then serves until SIGINT or
// SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"

int main(int argc, char** argv) {
    orvane::testing::FakeServiceOptions options;
    orvane::testing::FakeRest rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            options.port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (arg == "--tls")
            options.tls = true;
        else if (arg == "--cert")
            options.cert_file = value();
        else if (arg == "--key")
            options.key_file = value();
        else if (arg == "--token")
            options.access_token = value();
        else if (arg == "--transcript")
            options.transcript = value();
        else if (arg == "--ai-result")
            options.ai_result = value();
        else if (arg == "--account") {
            const std::string account = value();
            const auto colon = account.find(':');
            if (colon == std::string::npos) {
                std::cerr << "--account wants EMAIL:PASSWORD\n";
                return 2;
            }
            orvane::testing::FakeRest::Account a;
            a.email = account.substr(0, colon);
            a.password = account.substr(colon + 1);
            a.id = "user-" + std::to_string(i);
            rest.add_account(a);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }

    // Block the stop signals before the service thread starts, so that only
    // sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    orvane::testing::FakeService service(options);
    service.set_http_handler(rest.handler());
    service.set_token_validator([&rest, token = options.access_token](std::string_view t) {
        return t == token || rest.accepts_access_token(t);
    });
    std::cout << "PORT=" << service.port() << "\n"
              << "BASE_URL=" << service.base_url() << "\n"
              << "WS_URL=" << service.ws_url() << "\n"
              << "CA_FILE=" << service.ca_file().string() << std::endl;

    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
