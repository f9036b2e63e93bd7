#pragma once

#include <string>
#include <string_view>

namespace orvane::api_client {

// Turns an error text from the network, the operating system or the speech
// service into one fit for the user: hides paths, credential words and
// database internals, shortens three common network failures, and replaces
// overlong texts and stack traces with one generic message. Pure; never fails.
std::string sanitize_error_message(std::string_view error);

}  // namespace orvane::api_client
