#include "bootstrap/security.hpp"

#include <nlohmann/json.hpp>

#include "core/logging/logging.hpp"
#include "platform/app.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap::security {

boost::asio::awaitable<void> notify_keyring_unavailable(std::shared_ptr<platform::AppHandle> app,
                                                        std::shared_ptr<token_storage::TokenStorage> tokens) {
    if (tokens->keyring_available()) co_return;
    static const auto log = core::logging::logger("orvane::bootstrap::security");
    log->warn("Keyring unavailable, notifying user");
    nlohmann::json payload = nlohmann::json::object();
    payload["message"] = "系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。";
    payload["type"] = "keyring_unavailable";
    // A failed emit is dropped.
    (void)app->emit("security-warning", payload);
    co_return;
}

}  // namespace orvane::bootstrap::security
