/*
 * Turns shortcut texts into registrations with the platform's shortcut service. A text is first
 * reduced to one of three kinds: no binding, Fn alone, or a standard combination with its Fn parts
 * removed; only the last kind reaches the service. A swap releases the old combination before it
 * takes the new one, and a failure travels back in two forms, a prefixed message as the result and
 * the bare reason beside the text the user chose.
 */
#include "application/services/shortcut_binding.hpp"

#include "core/logging/logging.hpp"
#include "core/unicode.hpp"
#include "platform/global_shortcut.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::application::services::shortcut_binding {
namespace {

// The target the shortcut lines always had, which log filters name.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::shortcuts");
    return logger;
}

constexpr std::string_view default_shortcut = "Control+Space";
constexpr std::string_view fn_unsupported = "Fn 单键快捷键仅在 macOS 上可用";

}  // namespace

std::vector<std::string> shortcut_keys_without_fn(std::string_view text) {
    const std::string trimmed = core::unicode::trim(text);
    std::vector<std::string> kept;
    // Each round cuts the part between start and the next '+', and the last part runs to the end
    // of the text. Empty parts count too: "A+" gives "A" and "".
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = trimmed.find('+', start);
        std::string part =
            trimmed.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        // Trimmed only for the comparison: "Control + Fn" drops " Fn" but keeps "Control " with
        // its blank.
        if (core::unicode::trim(part) != "Fn") kept.push_back(std::move(part));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return kept;
}

ShortcutBinding parse_shortcut_binding(std::string_view text) {
    const std::string trimmed = core::unicode::trim(text);
    if (trimmed.empty()) return ShortcutBinding::none();
    if (trimmed == "Fn") return ShortcutBinding::fn_key();
    std::string joined;
    // A flag rather than a test for an empty joined text, because the first part may itself be
    // empty: "+A" must come out as "+A", not as "A".
    bool first = true;
    // "Fn+Control+Space" becomes "Control+Space" here.
    for (const auto& part : shortcut_keys_without_fn(trimmed)) {
        if (!first) joined += '+';
        joined += part;
        first = false;
    }
    // "Fn+Fn" leaves no parts and "Fn+" leaves one empty part; both join to an empty text and so
    // mean no binding.
    if (core::unicode::trim(joined).empty()) return ShortcutBinding::none();
    return ShortcutBinding::standard(std::move(joined));
}

std::string load_shortcut_setting(const settings::AppSettings& settings) {
    log()->info("[Shortcut] Loading settings - shortcut='{}', is_empty={}", settings.shortcut,
                settings.shortcut.empty());
    // Only a truly empty setting takes the default; one made of blanks is returned as it stands,
    // and parse_shortcut_binding turns that into None.
    if (!settings.shortcut.empty()) {
        log()->info("[Shortcut] Using configured shortcut: {}", settings.shortcut);
        return settings.shortcut;
    }
    log()->info("[Shortcut] No shortcut configured, using default: {}", default_shortcut);
    return std::string(default_shortcut);
}

namespace {

// register_global_shortcut, also telling the parser's or the service's own
// reason for a failure.
core::Result<void> register_with_reason(platform::AppHandle& app, std::string_view text,
                                        std::string& reason) {
    log()->info("[Shortcut] Attempting to parse shortcut string: '{}'", text);
    const auto parsed = platform::GlobalShortcut::parse(text);
    if (!parsed.ok()) {
        log()->error("[Shortcut] Failed to parse shortcut '{}': {}", text, parsed.error());
        reason = parsed.error();
        return core::fail("无效的快捷键: " + parsed.error());
    }
    log()->info("[Shortcut] Parsed shortcut successfully: {}", parsed.value().describe());
    const auto service = app.state<platform::GlobalShortcut>();
    // A service absent from the app's managed state becomes an ordinary failure, so it takes the
    // same path as a refused registration.
    const auto registered =
        service ? service->register_shortcut(parsed.value())
                : core::Result<void>::failure("no global shortcut service is running");
    if (!registered.ok()) {
        log()->error("[Shortcut] Failed to register global shortcut: {}", registered.error());
        // The bare reason goes out through the reference, while the returned error carries the
        // prefix.
        reason = registered.error();
        return core::fail("注册快捷键失败: " + registered.error());
    }
    log()->info("[Shortcut] Successfully registered global shortcut: {}", text);
    return {};
}

}  // namespace

core::Result<void> register_global_shortcut(platform::AppHandle& app, std::string_view text) {
    std::string reason;
    return register_with_reason(app, text, reason);
}

void unregister_global_shortcut(platform::AppHandle& app, std::string_view text) {
    const auto parsed = platform::GlobalShortcut::parse(text);
    // Registration needs the same parse to succeed, so a text that fails here was never registered
    // by this code and leaves nothing to undo.
    if (!parsed.ok()) return;
    const auto service = app.state<platform::GlobalShortcut>();
    const auto unregistered =
        service ? service->unregister_shortcut(parsed.value())
                : core::Result<void>::failure("no global shortcut service is running");
    if (!unregistered.ok())
        log()->debug("[Shortcut] Failed to unregister standard shortcut '{}': {}", text,
                     unregistered.error());
}

// The texts are taken by value because the coroutine may start after the caller's own strings are
// gone.
boost::asio::awaitable<BindingOutcome> bind_shortcut(platform::AppHandlePtr app,
                                                     std::string old_text, std::string new_text) {
    const ShortcutBinding old_binding = parse_shortcut_binding(old_text);
    const ShortcutBinding new_binding = parse_shortcut_binding(new_text);
    // The old combination goes first, so binding the same one again does not collide with its own
    // registration.
    if (old_binding.kind == ShortcutBinding::Kind::Standard)
        unregister_global_shortcut(*app, old_binding.text);
    BindingOutcome outcome;
    switch (new_binding.kind) {
        case ShortcutBinding::Kind::None:
            // The untouched outcome is a success without a failure: clearing a shortcut needs
            // nothing beyond the unregistration above.
            co_return outcome;
        case ShortcutBinding::Kind::FnKey:
            outcome.result = core::fail(std::string(fn_unsupported));
            // Records new_text, not the binding's text, so the user sees the shortcut as entered,
            // Fn parts included.
            outcome.failure = ShortcutRegistration::Failure{new_text, std::string(fn_unsupported)};
            co_return outcome;
        case ShortcutBinding::Kind::Standard:
            break;
    }
    std::string reason;
    outcome.result = register_with_reason(*app, new_binding.text, reason);
    if (!outcome.result.ok())
        outcome.failure = ShortcutRegistration::Failure{new_text, std::move(reason)};
    co_return outcome;
}

boost::asio::awaitable<core::Result<void>> apply_shortcut_binding(platform::AppHandlePtr app,
                                                                  std::string old_text,
                                                                  std::string new_text) {
    BindingOutcome outcome =
        co_await bind_shortcut(std::move(app), std::move(old_text), std::move(new_text));
    co_return std::move(outcome.result);
}

}  // namespace orvane::application::services::shortcut_binding
