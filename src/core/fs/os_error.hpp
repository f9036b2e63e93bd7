#pragma once

#include <string>

namespace orvane::core::fs {

// The system's text for an errno value with its number, as the program shows
// OS errors everywhere: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace orvane::core::fs
