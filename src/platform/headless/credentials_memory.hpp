#pragma once

// A credential store in process memory, for tests: entries live as long as
// the store object, so two token stores built on one MemoryCredentialStore see
// the same secrets (a "restart"). Entries are kept per data folder as in the
// system's store. Failures can be scripted per user name.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/credentials.hpp"

namespace orvane::platform::headless {

class MemoryCredentialStore final : public CredentialStore {
  public:
    struct Script {
        // entry() fails for these user names with this text.
        std::map<std::string, std::string> refuse_entry;
        // Every read / write / delete fails with this text.
        std::optional<std::string> read_failure;
        std::optional<std::string> write_failure;
        std::optional<std::string> delete_failure;
    };

    using CredentialStore::entry;
    core::Result<std::unique_ptr<CredentialEntry>> entry(const CredentialName& name) override;

    void set_script(Script script);
    // The stored secret, if any, of the entry of these names in `folder`
    // (empty: the entry of no folder).
    std::optional<std::string> secret(std::string_view service, std::string_view user,
                                      std::string_view folder = {}) const;
    void put(std::string_view service, std::string_view user, std::string secret,
             std::string_view folder = {});
    // Every operation so far, as "read user", "write user", "delete user".
    std::vector<std::string> operations() const;

  private:
    friend class MemoryEntry;
    using Key = std::tuple<std::string, std::string, std::string>;
    mutable std::mutex mutex_;
    Script script_;
    std::map<Key, std::string> secrets_;
    std::vector<std::string> operations_;
};

}  // namespace orvane::platform::headless
