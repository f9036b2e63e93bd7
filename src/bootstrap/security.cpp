#include "bootstrap/security.hpp"

#include "core/logging/logging.hpp"
#include "events/emit.hpp"
#include "events/event_names.hpp"
#include "platform/app.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap::security {

boost::asio::awaitable<void> notify_keyring_unavailable(
    std::shared_ptr<platform::AppHandle> app, std::shared_ptr<token_storage::TokenStorage> tokens) {
    // The store keeps this handler for its whole life, and the application
    // keeps the store: a weak handle, or the application is never released.
    auto warn = [weak = std::weak_ptr<platform::AppHandle>(app)] {
        static const auto log = core::logging::logger("orvane::bootstrap::security");
        log->warn("Keyring unavailable, notifying user");
        const auto app = weak.lock();
        if (!app) return;
        // A failed emit is dropped.
        (void)app->emit(events::names::security_warning, events::security_warning_payload());
    };
    // A store that passed its check can still refuse a later write (a Secret
    // Service that stops answering): the sign-in then lives only in memory,
    // and the user is told once, as for a store unusable from the start.
    tokens->on_keyring_lost(warn);
    if (tokens->keyring_available()) co_return;
    warn();
    co_return;
}

}  // namespace orvane::bootstrap::security
