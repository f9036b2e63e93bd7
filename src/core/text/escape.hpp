#pragma once

// Outside text (paths, server answers, window titles, addresses) made safe for
// a log line or a message: no control character reaches the log as it is, so
// a value can neither break a line nor forge one or drive a terminal.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::core::text {

// Appends `text` to `out` with \t, \r, \n and \0 for those characters, \u{..}
// (lower-case hex) for the other C0 controls, DEL and the C1 controls, and
// U+FFFD for bytes that are not UTF-8. With `quote` also \" and \\.
void append_escaped(std::string& out, std::string_view text, bool quote);

// The text in double quotes, escaped as above: "a \"b\"\n" -> "\"a \\\"b\\\"\\n\"".
std::string debug_quoted(std::string_view text);

// None, or Some("text") with the text as debug_quoted writes it.
std::string debug_optional(const std::optional<std::string>& text);

// The text with its control characters escaped, unquoted; quotes and
// backslashes stay as they are.
std::string escape_controls(std::string_view text);

}  // namespace orvane::core::text
