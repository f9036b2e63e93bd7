#pragma once

#include <chrono>

#include "platform/credentials.hpp"

namespace orvane::platform::linux {

// Entries in the Secret Service (gnome-keyring and the like), found by the
// attributes `service` and `username`. Every call is asynchronous under the
// hood and bounded by `timeout`: a Secret Service that does not answer (a
// locked keyring waiting on a prompt, say) counts as a failure, never a hang.
class LibsecretCredentialStore final : public CredentialStore {
public:
    explicit LibsecretCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    core::Result<std::unique_ptr<CredentialEntry>> entry(std::string_view service,
                                                         std::string_view user) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace orvane::platform::linux
