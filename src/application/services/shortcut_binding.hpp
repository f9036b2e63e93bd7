#pragma once

// The binding of the dictation shortcut: the `shortcut` setting turned into a
// registration with the global-shortcut service, swapped when the setting
// changes (the `set_shortcut` command) and restored at start-up (the setup,
// bootstrap/shortcuts.hpp). The service is reached through the application
// handle's managed state (app.state<platform::GlobalShortcut>()).

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/services/shortcut_binding_registration.hpp"
#include "core/result.hpp"
#include "platform/app.hpp"
#include "platform/global_shortcut.hpp"

namespace orvane::settings {
struct AppSettings;
}

namespace orvane::application::services::shortcut_binding {

// The parsed form of a shortcut text.
struct ShortcutBinding {
    enum class Kind { None, FnKey, Standard };
    Kind kind = Kind::None;
    std::string text;  // Standard only: the combination, Fn parts removed

    static ShortcutBinding none() { return {}; }
    static ShortcutBinding fn_key() { return {Kind::FnKey, {}}; }
    static ShortcutBinding standard(std::string text) { return {Kind::Standard, std::move(text)}; }
    bool operator==(const ShortcutBinding&) const = default;
};

// The text trimmed of white space, split at every '+'; the parts other than
// "Fn" (compared trimmed, case-sensitive), each as written.
std::vector<std::string> shortcut_keys_without_fn(std::string_view text);

// Empty (after trimming) -> None; exactly "Fn" -> FnKey; otherwise the parts
// other than "Fn" joined by '+', None when nothing but blanks is left.
ShortcutBinding parse_shortcut_binding(std::string_view text);

// The stored shortcut, or "Control+Space" when the setting is empty.
std::string load_shortcut_setting(const settings::AppSettings& settings);

// Parses the text with the service's parser and registers it. Fails with
// "无效的快捷键: {}" (the parser's reason) or "注册快捷键失败: {}" (the service's).
core::Result<void> register_global_shortcut(platform::AppHandle& app, std::string_view text);

// Unregisters the combination; a text that does not parse, or a refusal, is
// only logged.
void unregister_global_shortcut(platform::AppHandle& app, std::string_view text);

// Unregisters the old binding, then registers the new one (the empty text
// stands for no binding). The old one stays unregistered when the new one fails.
struct BindingOutcome {
    core::Result<void> result;
    // With a failed result: the new text and the parser's or service's own
    // reason, as the pages show a shortcut that is not in service.
    std::optional<ShortcutRegistration::Failure> failure;
};
boost::asio::awaitable<BindingOutcome> bind_shortcut(platform::AppHandlePtr app,
                                                     std::string old_text, std::string new_text);

// bind_shortcut's result alone.
boost::asio::awaitable<core::Result<void>> apply_shortcut_binding(platform::AppHandlePtr app,
                                                                  std::string old_text,
                                                                  std::string new_text);

}  // namespace orvane::application::services::shortcut_binding
