#include "platform/headless/credentials_memory.hpp"

namespace orvane::platform::headless {

class MemoryEntry final : public CredentialEntry {
public:
    MemoryEntry(MemoryCredentialStore& store, std::string service, std::string user)
        : store_(store), key_(std::move(service), std::move(user)) {}

    CredentialOutcome read_secret() override {
        std::lock_guard lock(store_.mutex_);
        store_.operations_.push_back("read " + key_.second);
        if (store_.script_.read_failure) return CredentialOutcome::failure(*store_.script_.read_failure);
        auto it = store_.secrets_.find(key_);
        if (it == store_.secrets_.end()) return CredentialOutcome::no_entry();
        return CredentialOutcome::ok(it->second);
    }

    CredentialOutcome write_secret(std::string_view secret) override {
        std::lock_guard lock(store_.mutex_);
        store_.operations_.push_back("write " + key_.second);
        if (store_.script_.write_failure) return CredentialOutcome::failure(*store_.script_.write_failure);
        store_.secrets_[key_] = std::string(secret);
        return CredentialOutcome::ok();
    }

    CredentialOutcome delete_secret() override {
        std::lock_guard lock(store_.mutex_);
        store_.operations_.push_back("delete " + key_.second);
        if (store_.script_.delete_failure) return CredentialOutcome::failure(*store_.script_.delete_failure);
        if (store_.secrets_.erase(key_) == 0) return CredentialOutcome::no_entry();
        return CredentialOutcome::ok();
    }

private:
    MemoryCredentialStore& store_;
    MemoryCredentialStore::Key key_;
};

core::Result<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::entry(std::string_view service,
                                                                            std::string_view user) {
    {
        std::lock_guard lock(mutex_);
        auto refused = script_.refuse_entry.find(std::string(user));
        if (refused != script_.refuse_entry.end()) return core::fail(refused->second);
    }
    std::unique_ptr<CredentialEntry> e =
        std::make_unique<MemoryEntry>(*this, std::string(service), std::string(user));
    return e;
}

void MemoryCredentialStore::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(Key(service, user));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::put(std::string_view service, std::string_view user, std::string secret) {
    std::lock_guard lock(mutex_);
    secrets_[Key(service, user)] = std::move(secret);
}

std::vector<std::string> MemoryCredentialStore::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

}  // namespace orvane::platform::headless
