#pragma once

#include <chrono>

#include "platform/credentials.hpp"

namespace orvane::platform::linux {

// Entries in the Secret Service (gnome-keyring and the like), found by the
// attributes `service`, `username` and `data_folder`; an entry stored before
// entries named their folder has no `data_folder`. Every call is asynchronous under the
// hood and bounded by `timeout`: a Secret Service that does not answer (a
// locked keyring waiting on a prompt, say) counts as a failure, never a hang.
class LibsecretCredentialStore final : public CredentialStore {
  public:
    explicit LibsecretCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    using CredentialStore::entry;
    core::Result<std::unique_ptr<CredentialEntry>> entry(const CredentialName& name) override;

  private:
    std::chrono::milliseconds timeout_;
};

}  // namespace orvane::platform::linux
