/*
 * Assembles JavaScript source by concatenation; the label and messages enter it only through
 * js_string, as quoted literals.
 */
#include "platform/linux/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace orvane::platform::linux {
namespace {

std::string js_string(std::string_view text) {
    // Dumping a JSON string adds the quotes and escapes: a"b becomes "a\"b". Invalid UTF-8 turns
    // into U+FFFD, where the default handler would throw.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(std::string_view window_label) {
    std::string out = "(() => {\n  if (window.top !== window || window.__ORVANE_IPC__) return;\n";
    out += page_api_source();
    out += "\n  const api = orvanePageApi(";
    out += js_string(window_label);
    out += ", 'linux', window.webkit.messageHandlers.orvane);\n";
    // Defined without writable or configurable, so page code cannot reassign it; a second
    // definition would throw, hence the guard at the top.
    out += "  Object.defineProperty(window, '__ORVANE_IPC__', { value: api });\n})();\n";
    return out;
}

std::string event_delivery_script(std::string_view message_json) {
    // Does nothing in a document where the bridge is not defined.
    return "window.__ORVANE_IPC__ && window.__ORVANE_IPC__.__deliver(" + js_string(message_json) +
           ");";
}

std::string channel_delivery_script(std::string_view message_json) {
    return "window.__ORVANE_IPC__ && window.__ORVANE_IPC__.__channel(" + js_string(message_json) +
           ");";
}

}  // namespace orvane::platform::linux
