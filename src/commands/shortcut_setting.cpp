/*
 * Checks a new shortcut, binds it in place of the current one and only then stores and announces
 * it. The text of the old shortcut is kept across the swap so that a failed binding can be rolled
 * back. Success and rollback both end in a registration report, which keeps the pages in step with
 * what is bound.
 */
#include "commands/shortcut_setting.hpp"

#include "application/services/shortcut_binding.hpp"
#include "application/services/shortcut_binding_registration.hpp"
#include "application/state/app_state.hpp"
#include "core/logging/logging.hpp"
#include "core/unicode.hpp"
#include "events/emit.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::commands::settings {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::commands::settings");
    return logger;
}

}  // namespace

core::Result<void> validate_fn_combination(std::string_view shortcut) {
    const std::string trimmed = core::unicode::trim(shortcut);
    if (trimmed.empty() || trimmed == "Fn") return {};
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = trimmed.find('+', start);
        const std::string_view part = std::string_view(trimmed).substr(
            start, plus == std::string::npos ? std::string::npos : plus - start);
        // Each part is trimmed and must equal "Fn" exactly: "Ctrl + Fn" splits into "Ctrl " and "
        // Fn" and is refused at the second, while "Fn1+A" passes.
        if (core::unicode::trim(part) == "Fn")
            return core::fail("暂不支持 Fn 与其他键组合，请使用纯 Fn 或不含 Fn 的快捷键");
        // The last part has no plus after it, so the loop ends only after that part was checked
        // too.
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return {};
}

boost::asio::awaitable<core::Result<void>> set_shortcut(
    platform::AppHandlePtr app, std::shared_ptr<application::state::AppState> state,
    std::string shortcut) {
    log()->info("[Shortcut] set_shortcut called with: '{}'", shortcut);
    if (auto checked = validate_fn_combination(shortcut); !checked.ok()) co_return checked;

    const std::string old = state->settings->get().shortcut;
    auto applied =
        co_await application::services::shortcut_binding::bind_shortcut(app, old, shortcut);
    if (!applied.result.ok()) {
        // Put the previous shortcut back in service; if even that fails, the
        // user still sees why the new one was refused, and the pages show
        // that none is in service now.
        auto restored = co_await application::services::shortcut_binding::bind_shortcut(
            app, std::string(), old);
        // Reports how the rollback went; the refusal of the new shortcut goes to the caller
        // instead.
        application::services::shortcut_binding::report_registration(*app,
                                                                     std::move(restored.failure));
        co_return std::move(applied.result);
    }
    application::services::shortcut_binding::report_registration(*app, std::nullopt);

    log()->info("[Shortcut] Saving shortcut to settings");
    state->settings->set_shortcut(shortcut);
    log()->info("[Shortcut] Shortcut saved successfully: '{}'", shortcut);
    // Emitted after the store, so a listener that reads the settings on this event finds the new
    // text.
    events::emit_shortcut_changed(*app, shortcut);
    log()->info("[Shortcut] Event 'shortcut-changed' emitted with: '{}'", shortcut);
    co_return core::Result<void>{};
}

}  // namespace orvane::commands::settings
