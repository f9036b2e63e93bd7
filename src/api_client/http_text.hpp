#pragma once

// Texts made from HTTP answers: the status with its reason phrase, the body
// decoded for an error message, and the short, escaped body form for logs.

#include <string>
#include <string_view>

namespace orvane::api_client {

// "500 Internal Server Error"; codes without a standard phrase read
// "599 <unknown status code>".
std::string status_with_reason(long status);

// The body as text by the charset of the Content-Type (UTF-8 when none is
// given or the label is unknown); undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// Whether an error body is a web page rather than the service's own words: an
// HTML content type, or a body that starts with '<' (after blanks). A proxy
// in front of the service answers that way when the service is down.
bool is_html_body(std::string_view body, std::string_view content_type);

// The body as a failure message shows it: the status with its reason phrase
// in place of a web page, else the body unchanged.
std::string shown_error_body(long status, std::string body, std::string_view content_type);

// A server body as it may appear in a log line: at most 1 KiB (cut at a
// character boundary, marked), control characters escaped.
std::string log_excerpt(std::string_view body);

}  // namespace orvane::api_client
