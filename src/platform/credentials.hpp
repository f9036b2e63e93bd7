#pragma once

// The operating system's credential store: one entry per (service, user name)
// holding one secret text. Implementations: linux/credentials_libsecret (the
// Secret Service over D-Bus) and headless/credentials_memory (tests).

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::platform {

enum class CredentialStatus {
    Ok,       // done (for a read: `secret` holds the value)
    NoEntry,  // nothing stored under these names
    Failure,  // the store could not be used; `message` says why
};

struct CredentialOutcome {
    CredentialStatus status = CredentialStatus::Ok;
    std::string secret;   // reads only
    std::string message;  // failures only

    static CredentialOutcome ok(std::string secret = {}) {
        return {CredentialStatus::Ok, std::move(secret), {}};
    }
    static CredentialOutcome no_entry() { return {CredentialStatus::NoEntry, {}, {}}; }
    static CredentialOutcome failure(std::string message) {
        return {CredentialStatus::Failure, {}, std::move(message)};
    }
};

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    virtual CredentialOutcome read_secret() = 0;
    // Replaces any earlier secret. NoEntry does not occur.
    virtual CredentialOutcome write_secret(std::string_view secret) = 0;
    virtual CredentialOutcome delete_secret() = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Creates the handle of an entry; nothing is read or written yet.
    virtual core::Result<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                                 std::string_view user) = 0;
};

}  // namespace orvane::platform
