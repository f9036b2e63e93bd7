#pragma once

#include <filesystem>

namespace orvane::testing {

// A throw-away certificate authority for TLS tests, made with the openssl
// command-line tool in a folder the caller owns. Clients trust `ca_cert`
// through their CA-file option; nothing turns verification off.
struct TestCa {
    std::filesystem::path dir;
    std::filesystem::path ca_cert;      // ca.pem
    std::filesystem::path server_cert;  // for 127.0.0.1 and localhost
    std::filesystem::path server_key;
    std::filesystem::path other_cert;  // signed by the same CA, but only for other.invalid
    std::filesystem::path other_key;

    // Creates the files in `dir` (which must exist). Throws std::runtime_error
    // when openssl fails.
    static TestCa create(const std::filesystem::path& dir);
};

}  // namespace orvane::testing
