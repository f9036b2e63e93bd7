/*
 * Keeps a user's access and refresh tokens, e-mail and expiry in a memory cache, and mirrors them
 * to a credential-store entry and a metadata file. The constructor fills the cache from both;
 * afterwards the getters read memory alone, under a shared lock. A save, update or clear takes the
 * cache lock exclusively, compares the caller's sign-in number if one was given, and then changes
 * cache, entry and file through a helper ending in _locked. Failures of the entry or the file are
 * logged while memory keeps the new values. The handler for a lost credential store runs after the
 * cache lock is released.
 */
#include "token_storage/token_storage.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/clock.hpp"
#include "core/fs/data_dir.hpp"
#include "core/fs/fs.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/saturate.hpp"
#include "core/text/escape.hpp"
#include "platform/linux/credentials_libsecret.hpp"

namespace orvane::token_storage {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::token_storage");
    return logger;
}

// The compact secret: {"access_token":"…","refresh_token":"…"}.
std::string secret_text(const std::string& access_token, const std::string& refresh_token) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["access_token"] = access_token;
    j["refresh_token"] = refresh_token;
    return core::json::to_compact(j);
}

// A token is taken only from a string member of that name; the last one
// counts when a name repeats.
std::optional<std::string> string_member(const core::json::Value& value, std::string_view name) {
    // Valid JSON may still be an array or a bare value, which has no members to walk.
    if (!value.is_object()) return std::nullopt;
    std::optional<std::string> found;
    for (const auto& member : value.members()) {
        if (member.key != name) continue;
        // A later member that is no string also wipes an earlier good one:
        // {"access_token":"a","access_token":5} yields nothing.
        found = member.value.is_string() ? std::optional<std::string>(member.value.as_string())
                                         : std::nullopt;
    }
    return found;
}

// An object without tokens: what is left when the secret cannot be deleted.
constexpr std::string_view kEmptySecret = "{}";

// An empty HOME counts as unset; the fallback is the password database's entry for the effective
// user.
std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home);
    // sysconf answers -1 when the system sets no limit, hence the fixed 16384 bytes in that case.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry and reports that only through a null
    // `found`, so both are tested.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, which ends with this function, so the result must be a copy.
    return std::string(found->pw_dir);
}

}  // namespace

// Two spellings must give the same string, since it is part of the entry's name: without links,
// "/home/u/x/../data/" and "/home/u/data" both become "/home/u/data". A different result for an
// existing folder would look up a different entry and miss the stored tokens.
std::string keyring_folder(const std::filesystem::path& data_dir) {
    std::error_code ec;
    auto path = std::filesystem::absolute(data_dir, ec);
    if (ec) path = data_dir;
    // Links resolved as far as the path exists, so that two spellings of one
    // folder name one entry.
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    // When links cannot be resolved, the absolute path stands and the lexical step below still
    // removes its "." and ".." parts.
    if (!ec) path = std::move(resolved);
    path = path.lexically_normal();
    // A normalised path keeps a trailing slash, which the loop strips; the size test leaves the
    // root "/" whole.
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::filesystem::path default_data_folder() {
    // Passing no override makes the result depend on the home folder alone, so a data folder
    // placed elsewhere does not compare equal to it and adopts no older entry.
    return core::fs::data_dir_from(std::nullopt, home_folder());
}

TokenStorage::TokenStorage(std::filesystem::path data_dir,
                           std::shared_ptr<platform::CredentialStore> credentials, Clock clock,
                           core::fs::DataFolderGuard guard)
    : metadata_file_(std::move(data_dir) / kMetadataFileName),
      clock_(std::move(clock)),
      credentials_(std::move(credentials)) {
    bool available = false;
    // `data_dir` was given up with std::move in the initialiser list, so the folder is read back
    // from the metadata path.
    const std::string folder = keyring_folder(metadata_file_.path().parent_path());
    // Before entries named their folder, the one entry served the default
    // data folder: a sign-in kept there survives the change.
    const bool adopts_unfiled = folder == keyring_folder(default_data_folder());
    auto entry = credentials_->entry(platform::CredentialName{
        std::string(kKeyringService), std::string(kKeyringUser), folder, adopts_unfiled});
    if (entry.ok()) {
        keyring_entry_ = std::move(entry).value();
        auto probe = keyring_entry_->read_secret();
        // Only Failure rules the keyring out. A probe that finds no secret, as before a first
        // sign-in, still counts as available. After a failed probe the entry is kept, so later
        // writes are still tried.
        if (probe.status == platform::CredentialStatus::Failure) {
            log()->warn("Keyring read test failed: {}, keyring unavailable", probe.message);
        } else {
            available = true;
        }
    } else {
        log()->warn("Failed to create keyring entry: {}, using fallback", entry.error());
        // The fallback entry has its own user name and adopts nothing; `available` stays false
        // even when it can be created.
        auto fallback = credentials_->entry(platform::CredentialName{
            std::string(kKeyringService), std::string(kFallbackUser), folder, false});
        if (fallback.ok()) keyring_entry_ = std::move(fallback).value();
        // Without even this entry the store runs from memory and the file.
    }
    if (!available) {
        log()->warn(
            "System keyring is unavailable. Tokens will only be stored in memory and metadata "
            "file.");
    }

    // Metadata.
    auto file = metadata_file_.load(*log(), guard);
    // A status other than Error or Ok leaves the metadata empty without a log line; with no expiry
    // the token then counts as expired.
    if (file.status == core::fs::ReadStatus::Error) {
        log()->error("Failed to read metadata file: {}", file.error);
    } else if (file.status == core::fs::ReadStatus::Ok) {
        auto parsed = core::json::read_text<records::TokenMetadata>(file.text);
        if (!parsed.ok()) {
            log()->error("Failed to parse metadata file: {}", parsed.error());
            // Marked so that the first write keeps the unreadable file aside instead of losing it.
            metadata_file_.mark_unusable();
        } else {
            cache_.metadata = std::move(parsed).value();
            // The address is personal data: debug level only.
            log()->debug("Loaded token metadata for: {}",
                         core::text::debug_optional(cache_.metadata.user_email));
        }
    }

    // Tokens, read again whatever the probe found.
    if (keyring_entry_) {
        auto read = keyring_entry_->read_secret();
        if (read.status == platform::CredentialStatus::Failure) {
            log()->error("Failed to read from keyring: {}", read.message);
        } else if (read.status == platform::CredentialStatus::Ok) {
            // A damaged secret must not stop construction: the parse error is caught and the store
            // starts without tokens.
            try {
                const auto value = core::json::parse(read.secret);
                cache_.access_token = string_member(value, "access_token");
                cache_.refresh_token = string_member(value, "refresh_token");
            } catch (const core::json::Error& e) {
                log()->error("Failed to parse keyring data: {}", e.what());
            }
        }
    }
    // The one place that can set the flag to true; after construction write_keyring only lowers
    // it, so a later successful write does not bring it back.
    keyring_available_ = available;
}

std::int64_t TokenStorage::now() const { return clock_ ? clock_() : core::unix_now_secs_signed(); }

SignIn TokenStorage::sign_in() const {
    std::shared_lock lock(cache_mutex_);
    return sign_in_;
}

// Number and token come from one lock, so a refresh can hand the number to update_tokens and be
// turned away if the sign-in changed meanwhile.
std::pair<SignIn, std::optional<std::string>> TokenStorage::refresh_token_of_sign_in() const {
    std::shared_lock lock(cache_mutex_);
    return {sign_in_, cache_.refresh_token};
}

SignIn TokenStorage::begin_sign_in() {
    std::unique_lock lock(cache_mutex_);
    // With 4 current this returns 5, and a refresh still holding 4 writes nothing. The cached
    // tokens stay readable until the new ones are saved.
    return ++sign_in_;
}

bool TokenStorage::save_tokens(SignIn sign_in, std::string access_token, std::string refresh_token,
                               std::string email) {
    bool lost = false;
    {
        std::unique_lock lock(cache_mutex_);
        // Checked under the same lock as the write; releasing it in between would let a logout
        // slip in and be undone.
        if (sign_in != sign_in_) return false;
        lost = save_locked(std::move(access_token), std::move(refresh_token), std::move(email));
    }
    // Called after the lock's scope ends, because cache_mutex_ is not recursive and a handler that
    // asks this object for a token would deadlock.
    if (lost) keyring_lost();
    return true;
}

void TokenStorage::save_tokens(std::string access_token, std::string refresh_token,
                               std::string email) {
    bool lost = false;
    {
        std::unique_lock lock(cache_mutex_);
        // Saving without a number is a sign-in of its own, so it ends the previous one.
        ++sign_in_;
        lost = save_locked(std::move(access_token), std::move(refresh_token), std::move(email));
    }
    if (lost) keyring_lost();
}

bool TokenStorage::save_locked(std::string access_token, std::string refresh_token,
                               std::string email) {
    // Must come before the moves below, which empty both strings.
    const bool lost = write_keyring(access_token, refresh_token);
    cache_.access_token = std::move(access_token);
    cache_.refresh_token = std::move(refresh_token);
    cache_.metadata.user_email = std::move(email);
    // Saved at 1,000,000, the tokens expire at 3,592,000; the addition saturates instead of
    // overflowing.
    cache_.metadata.expires_at = core::saturating_add(now(), kValiditySecs);
    write_metadata(cache_.metadata);
    return lost;
}

bool TokenStorage::update_tokens(SignIn sign_in, std::string access_token,
                                 std::optional<std::string> refresh_token) {
    bool lost = false;
    {
        std::unique_lock lock(cache_mutex_);
        if (sign_in != sign_in_) return false;
        lost = update_locked(std::move(access_token), std::move(refresh_token));
    }
    if (lost) keyring_lost();
    return true;
}

void TokenStorage::update_tokens(std::string access_token,
                                 std::optional<std::string> refresh_token) {
    bool lost = false;
    {
        std::unique_lock lock(cache_mutex_);
        // The number is not raised here: a refresh continues the current sign-in.
        lost = update_locked(std::move(access_token), std::move(refresh_token));
    }
    if (lost) keyring_lost();
}

bool TokenStorage::update_locked(std::string access_token,
                                 std::optional<std::string> refresh_token) {
    bool lost = false;
    cache_.access_token = std::move(access_token);
    if (refresh_token) cache_.refresh_token = std::move(refresh_token);
    // The secret holds both tokens, so without a refresh token, given or cached, the new access
    // token stays in memory only.
    if (cache_.refresh_token) lost = write_keyring(*cache_.access_token, *cache_.refresh_token);
    // The e-mail stays as it is, absent included.
    cache_.metadata.expires_at = core::saturating_add(now(), kValiditySecs);
    write_metadata(cache_.metadata);
    return lost;
}

void TokenStorage::on_keyring_lost(std::function<void()> handler) {
    std::lock_guard lock(lost_mutex_);
    lost_handler_ = std::move(handler);
}

void TokenStorage::keyring_lost() {
    std::function<void()> handler;
    {
        std::lock_guard lock(lost_mutex_);
        // Copied out so the handler runs without lost_mutex_ and may itself call on_keyring_lost.
        handler = lost_handler_;
    }
    if (handler) handler();
}

bool TokenStorage::clear_tokens(SignIn sign_in) {
    std::unique_lock lock(cache_mutex_);
    if (sign_in != sign_in_) return false;
    clear_locked();
    return true;
}

void TokenStorage::clear_tokens() {
    std::unique_lock lock(cache_mutex_);
    clear_locked();
}

void TokenStorage::clear_locked() {
    // Raised first among the changes, all under the caller's exclusive lock, so a refresh begun
    // before the logout finds its number outdated.
    ++sign_in_;
    cache_ = TokenCache{};
    if (keyring_entry_) {
        auto deleted = keyring_entry_->delete_secret();
        // A status that is neither Ok nor Failure passes silently, as when there was nothing to
        // delete.
        if (deleted.status == platform::CredentialStatus::Ok) {
            log()->info("Tokens deleted from keyring");
        } else if (deleted.status == platform::CredentialStatus::Failure) {
            log()->error("Failed to delete tokens from keyring: {}", deleted.message);
            // A secret left behind would sign the user back in at the next
            // start; overwrite it with an object that holds no tokens.
            auto blanked = keyring_entry_->write_secret(kEmptySecret);
            if (blanked.status == platform::CredentialStatus::Failure) {
                log()->error("Failed to overwrite tokens in keyring: {}", blanked.message);
            }
        }
    }
    // Through a link only as every store file goes (StoreFile).
    if (auto removed = metadata_file_.remove(*log()); !removed.ok()) {
        log()->error("Failed to remove metadata file: {}", removed.error());
    }
    log()->info("Tokens cleared");
}

bool TokenStorage::has_token() const {
    std::shared_lock lock(cache_mutex_);
    // Tells presence only; an expired token still counts, so validity needs is_token_expired as
    // well.
    return cache_.access_token.has_value();
}

std::optional<std::string> TokenStorage::get_access_token() const {
    std::shared_lock lock(cache_mutex_);
    return cache_.access_token;
}

std::optional<std::string> TokenStorage::get_refresh_token() const {
    std::shared_lock lock(cache_mutex_);
    return cache_.refresh_token;
}

std::optional<std::string> TokenStorage::user_email() const {
    std::shared_lock lock(cache_mutex_);
    return cache_.metadata.user_email;
}

// The clock runs under the shared lock, so an injected one must not call back into this object.
bool TokenStorage::is_token_expired() const {
    std::shared_lock lock(cache_mutex_);
    if (!cache_.metadata.expires_at) return true;
    // With an expiry of 3,592,000 the answer turns true at 3,591,940.
    return now() >= core::saturating_sub(*cache_.metadata.expires_at, kExpiryMarginSecs);
}

bool TokenStorage::write_keyring(const std::string& access_token,
                                 const std::string& refresh_token) {
    if (!keyring_entry_) {
        log()->error("Failed to save tokens to keyring: {}", "no credential-store entry");
        // No loss to report: without an entry the flag was never true.
        return false;
    }
    auto written = keyring_entry_->write_secret(secret_text(access_token, refresh_token));
    if (written.status == platform::CredentialStatus::Failure) {
        log()->error("Failed to save tokens to keyring: {}", written.message);
        // The tokens of this write exist only in memory now, exactly as with a
        // store that failed its check at start: report it the same way.
        return keyring_available_.exchange(false);
    }
    log()->info("Tokens saved to keyring");
    return false;
}

void TokenStorage::write_metadata(const records::TokenMetadata& metadata) {
    const auto parent = metadata_path().parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        // An error from exists also reads as false, so ensure_dir is tried and gives the reason to
        // log.
        if (!std::filesystem::exists(parent, ec)) {
            auto made = core::fs::ensure_dir(parent);
            if (!made.ok()) {
                log()->error("Failed to create storage directory: {}", made.error());
                return;
            }
        }
    }
    auto written = metadata_file_.write(*log(), records::token_metadata_to_pretty(metadata));
    if (written.status == core::fs::StoreFile::Written::Failed)
        log()->error("Failed to write metadata file: {}", written.error);
}

std::shared_ptr<TokenStorage> token_storage_new(std::filesystem::path data_dir,
                                                core::fs::DataFolderGuard guard) {
    // The empty Clock makes now() use the system time.
    return std::make_shared<TokenStorage>(
        std::move(data_dir), std::make_shared<platform::linux::LibsecretCredentialStore>(),
        TokenStorage::Clock{}, guard);
}

}  // namespace orvane::token_storage
