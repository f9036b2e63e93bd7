#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace orvane::platform {
class AppHandle;
}
namespace orvane::token_storage {
class TokenStorage;
}

namespace orvane::bootstrap::security {

// Started once by the setup hook: when the credential store failed its check,
// logs a WARN and tells the user interface through `security-warning` that the
// sign-in will not survive a restart. Does nothing otherwise, but the same
// warning follows if a later write turns the store unusable.
boost::asio::awaitable<void> notify_keyring_unavailable(
    std::shared_ptr<platform::AppHandle> app, std::shared_ptr<token_storage::TokenStorage> tokens);

}  // namespace orvane::bootstrap::security
