/*
 * Hands out entry objects that hold only names and a reference to the store, while the secrets,
 * the failure script and the operation log stay in the store under one mutex. Each read, write or
 * delete takes that mutex, logs itself, checks for a scripted failure and only then touches the
 * secrets. Entries made separately for the same names therefore see the same secret.
 */
#include "platform/headless/credentials_memory.hpp"

namespace orvane::platform::headless {

// Refers to the store without owning it, so the store must outlive its entries.
class MemoryEntry final : public CredentialEntry {
  public:
    MemoryEntry(MemoryCredentialStore& store, const CredentialName& name)
        : store_(store),
          user_(name.user),
          key_(name.service, name.user, name.folder),
          unfiled_(name.service, name.user, std::string()),
          adopts_unfiled_(name.adopts_unfiled && !name.folder.empty()) {}

    CredentialOutcome read_secret() override {
        std::lock_guard lock(store_.mutex_);
        // Logged before the failure check, so failed operations show up in operations() as well.
        store_.operations_.push_back("read " + user_);
        if (store_.script_.read_failure)
            return CredentialOutcome::failure(*store_.script_.read_failure);
        auto it = store_.secrets_.find(key_);
        // Moves a secret stored without a folder to this entry's key. If only (s, u, "") exists,
        // reading folder f leaves just (s, u, f), and the next read finds it directly. A secret
        // already under the folder wins, and the one without a folder then stays where it is.
        if (it == store_.secrets_.end() && adopts_unfiled_) {
            auto unfiled = store_.secrets_.find(unfiled_);
            if (unfiled != store_.secrets_.end()) {
                it = store_.secrets_.emplace(key_, unfiled->second).first;
                // Erasing one map element leaves iterators to the others valid, so `it` can still
                // be used below.
                store_.secrets_.erase(unfiled);
            }
        }
        if (it == store_.secrets_.end()) return CredentialOutcome::no_entry();
        return CredentialOutcome::ok(it->second);
    }

    CredentialOutcome write_secret(std::string_view secret) override {
        std::lock_guard lock(store_.mutex_);
        store_.operations_.push_back("write " + user_);
        if (store_.script_.write_failure)
            return CredentialOutcome::failure(*store_.script_.write_failure);
        store_.secrets_[key_] = std::string(secret);
        return CredentialOutcome::ok();
    }

    CredentialOutcome delete_secret() override {
        std::lock_guard lock(store_.mutex_);
        store_.operations_.push_back("delete " + user_);
        if (store_.script_.delete_failure)
            return CredentialOutcome::failure(*store_.script_.delete_failure);
        std::size_t erased = store_.secrets_.erase(key_);
        // Removes the secret without a folder too, otherwise the next read would adopt it and the
        // deleted entry would seem to return. Either one being erased counts as success.
        if (adopts_unfiled_) erased += store_.secrets_.erase(unfiled_);
        if (erased == 0) return CredentialOutcome::no_entry();
        return CredentialOutcome::ok();
    }

  private:
    MemoryCredentialStore& store_;
    std::string user_;
    MemoryCredentialStore::Key key_;
    MemoryCredentialStore::Key unfiled_;
    bool adopts_unfiled_;
};

core::Result<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::entry(
    const CredentialName& name) {
    {
        std::lock_guard lock(mutex_);
        // Refusal is decided when the entry is requested and is not logged; entries handed out
        // earlier keep working.
        auto refused = script_.refuse_entry.find(name.user);
        if (refused != script_.refuse_entry.end()) return core::fail(refused->second);
    }
    std::unique_ptr<CredentialEntry> e = std::make_unique<MemoryEntry>(*this, name);
    return e;
}

// Replaces the whole script, so a failure left unset in the new one is lifted. Existing entries
// follow it from their next operation.
void MemoryCredentialStore::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

// Looks up the exact key only: no adoption, no log line and no scripted failure, so a check does
// not disturb what it observes.
std::optional<std::string> MemoryCredentialStore::secret(std::string_view service,
                                                         std::string_view user,
                                                         std::string_view folder) const {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(Key(service, user, folder));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::put(std::string_view service, std::string_view user, std::string secret,
                                std::string_view folder) {
    std::lock_guard lock(mutex_);
    secrets_[Key(service, user, folder)] = std::move(secret);
}

std::vector<std::string> MemoryCredentialStore::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

}  // namespace orvane::platform::headless
