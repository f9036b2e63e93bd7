#pragma once

// The signed-in user's tokens between runs: both tokens in one credential-store
// entry (a small JSON object as its secret), the e-mail and the expiry in
// token_metadata.json, and a copy of all four in memory that serves every
// reader. When the credential store is unusable the store still works from
// memory and the metadata file; `keyring_available` then reports false. A
// write the credential store refuses (or never answers) counts the same way.
//
// Each sign-in has an identity (`SignIn`), new with every login, registration
// and logout. A writer whose answer was asked for by an earlier sign-in (a
// refresh still in flight when the user logged out, or logged in as someone
// else) names that sign-in and writes nothing once it is no longer current:
// the check and the write happen under one lock, so no reader ever sees the
// tokens of one sign-in with the metadata of another, and a log out stays one.
//
// The credential-store entry belongs to the data folder: two data folders run
// as two programs, each with its own sign-in. The default data folder also
// takes over the entry stored before entries named their folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/leftovers.hpp"
#include "core/fs/store_file.hpp"
#include "platform/credentials.hpp"
#include "records/account_records.hpp"

namespace orvane::token_storage {

inline constexpr std::string_view kKeyringService = "com.orvane.desktop";
inline constexpr std::string_view kKeyringUser = "user_tokens";
inline constexpr std::string_view kFallbackUser = "fallback";
inline constexpr std::string_view kMetadataFileName = "token_metadata.json";
// Validity granted at each save or refresh, and the margin before it ends
// from which the token already counts as expired.
inline constexpr std::int64_t kValiditySecs = 2'592'000;
inline constexpr std::int64_t kExpiryMarginSecs = 60;

// Which sign-in a value belongs to; see the comment at the top.
using SignIn = std::uint64_t;

// The name of a data folder's entry in the credential store: its absolute
// path without "." or ".." parts or a trailing separator.
std::string keyring_folder(const std::filesystem::path& data_dir);
// The data folder the program uses when XDG_DATA_HOME names none.
std::filesystem::path default_data_folder();

struct TokenCache {
    records::TokenMetadata metadata;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
};

class TokenStorage {
  public:
    // Current UTC time in whole Unix seconds (injectable for tests).
    using Clock = std::function<std::int64_t()>;

    // Builds the store: creates and probes the credential-store entry, loads
    // the metadata file (after removing what crashed saves left beside it;
    // `guard` says whether start-up holds the data folder's guard) and the
    // tokens. Never fails; failures are logged. A metadata file that cannot be
    // read or parsed is kept aside by the first write.
    TokenStorage(std::filesystem::path data_dir,
                 std::shared_ptr<platform::CredentialStore> credentials, Clock clock = {},
                 core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

    // The current sign-in, and with it (under one lock) its refresh token.
    SignIn sign_in() const;
    std::pair<SignIn, std::optional<std::string>> refresh_token_of_sign_in() const;
    // A login or registration begins: earlier sign-ins are no longer current.
    SignIn begin_sign_in();

    // Each writer that names a sign-in writes only while it is current and
    // answers whether it wrote.
    bool save_tokens(SignIn sign_in, std::string access_token, std::string refresh_token,
                     std::string email);
    bool update_tokens(SignIn sign_in, std::string access_token,
                       std::optional<std::string> refresh_token);
    // Also ends the sign-in: whatever it had in flight writes nothing.
    bool clear_tokens(SignIn sign_in);
    // The same for the current sign-in, whichever it is (a login of its own,
    // a refresh of it, a logout).
    void save_tokens(std::string access_token, std::string refresh_token, std::string email);
    void update_tokens(std::string access_token, std::optional<std::string> refresh_token);
    void clear_tokens();

    bool has_token() const;
    std::optional<std::string> get_access_token() const;
    std::optional<std::string> get_refresh_token() const;
    // True without a stored expiry, or from 60 s before it on.
    bool is_token_expired() const;

    // Whether the credential store passed its check at creation and has
    // taken every write since.
    bool keyring_available() const { return keyring_available_.load(); }
    // Called once, outside the store's locks, when a failed write turns a
    // usable credential store unusable: the tokens of that write live only in
    // memory from then on.
    void on_keyring_lost(std::function<void()> handler);
    std::optional<std::string> user_email() const;
    const std::filesystem::path& metadata_path() const { return metadata_file_.path(); }

  private:
    // True when the write failed and turned the store unusable just now.
    bool write_keyring(const std::string& access_token, const std::string& refresh_token);
    void keyring_lost();
    void write_metadata(const records::TokenMetadata& metadata);
    // The writes themselves, under the write lock of cache_mutex_; true when
    // the credential store was lost by this write.
    bool save_locked(std::string access_token, std::string refresh_token, std::string email);
    bool update_locked(std::string access_token, std::optional<std::string> refresh_token);
    void clear_locked();
    std::int64_t now() const;

    core::fs::StoreFile metadata_file_;  // written under cache_mutex_
    std::unique_ptr<platform::CredentialEntry> keyring_entry_;
    mutable std::shared_mutex cache_mutex_;
    TokenCache cache_;
    SignIn sign_in_ = 0;  // under cache_mutex_
    std::atomic<bool> keyring_available_{false};
    std::mutex lost_mutex_;
    std::function<void()> lost_handler_;  // under lost_mutex_
    Clock clock_;
    std::shared_ptr<platform::CredentialStore> credentials_;
};

// The store of the running program, on the system's Secret Service.
std::shared_ptr<TokenStorage> token_storage_new(
    std::filesystem::path data_dir,
    core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

}  // namespace orvane::token_storage
