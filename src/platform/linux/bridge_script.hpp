#pragma once

#include <string>
#include <string_view>

namespace orvane::platform::linux {

// The text of page_api.js as built in: the function `orvanePageApi(label,
// platform, port)` that makes the page API over a transport.
std::string_view page_api_source();

// The script injected at document start into each view's top frame: it
// defines window.__ORVANE_IPC__ for the page (label, platform, invoke,
// listen, channel, convertFileSrc) over the "orvane" message handler.
std::string bridge_script(std::string_view window_label);

// The script that hands one event to the page: the JSON text travels as a
// string literal and is parsed by the page, never run as code.
std::string event_delivery_script(std::string_view message_json);

// The script that hands one channel message {id, message?, end?} to the page,
// as data in the same way.
std::string channel_delivery_script(std::string_view message_json);

}  // namespace orvane::platform::linux
