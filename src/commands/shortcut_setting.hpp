#pragma once

// The shortcut setting: a new shortcut is registered before it is stored, and
// the user interface hears of it by `shortcut-changed`.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::commands::settings {

// Refuses Fn combined with other keys ("暂不支持 Fn 与其他键组合，请使用纯 Fn 或不含 Fn
// 的快捷键"); the empty text and "Fn" alone pass.
core::Result<void> validate_fn_combination(std::string_view shortcut);

// `set_shortcut`: checks the text, swaps the registration (putting the old one
// back when the new one fails), stores the text as received and emits
// `shortcut-changed`. The failure is the user's message.
boost::asio::awaitable<core::Result<void>> set_shortcut(
    platform::AppHandlePtr app, std::shared_ptr<application::state::AppState> state,
    std::string shortcut);

}  // namespace orvane::commands::settings
