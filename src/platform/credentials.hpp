#pragma once

// The operating system's credential store: one entry per (service, user name,
// data folder) holding one secret text. Implementations: linux/credentials_libsecret (the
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

// Which entry. Two data folders run as two programs side by side: each
// keeps its own entry under the same service and user name, told apart by the
// folder, and neither reads, replaces or deletes the other's.
struct CredentialName {
    std::string service;
    std::string user;
    // The data folder the entry belongs to. Empty: the entry stored before
    // entries named their folder (under these names there is at most one).
    std::string folder;
    // That earlier entry belongs to this folder: a read that finds no entry
    // of the folder moves the earlier one here, and a delete removes both.
    bool adopts_unfiled = false;
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // Creates the handle of an entry; nothing is read or written yet.
    virtual core::Result<std::unique_ptr<CredentialEntry>> entry(const CredentialName& name) = 0;
    // The entry of these names that belongs to no folder.
    core::Result<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                         std::string_view user) {
        return entry(CredentialName{std::string(service), std::string(user), {}, false});
    }
};

}  // namespace orvane::platform
