#include "bootstrap/security.hpp"

#include "core/logging/logging.hpp"
#include "events/emit.hpp"
#include "events/event_names.hpp"
#include "platform/app.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap::security {

boost::asio::awaitable<void> notify_keyring_unavailable(std::shared_ptr<platform::AppHandle> app,
                                                        std::shared_ptr<token_storage::TokenStorage> tokens) {
    if (tokens->keyring_available()) co_return;
    static const auto log = core::logging::logger("orvane::bootstrap::security");
    log->warn("Keyring unavailable, notifying user");
    // A failed emit is dropped.
    (void)app->emit(events::names::security_warning, events::security_warning_payload());
    co_return;
}

}  // namespace orvane::bootstrap::security
