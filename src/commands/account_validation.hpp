#pragma once

// The local checks of what the user typed into the sign-in and registration
// forms, made before anything is sent. Lengths count UTF-8 bytes.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::commands::auth {

// Nothing when the address is acceptable, else the message for the user. The
// checks look at the address with Unicode white space trimmed from both ends;
// the first failing rule decides: empty, over 254 bytes, no `@` or no `.`,
// then control characters (C0, DEL, C1), `"`, `<` or `>`.
std::optional<std::string> validate_email(std::string_view email);

// Nothing when the password is acceptable, else the message. Never trimmed:
// 8 to 128 bytes.
std::optional<std::string> validate_password(std::string_view password);

}  // namespace orvane::commands::auth
