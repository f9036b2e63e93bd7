#include "core/fs/os_error.hpp"

#include <cstring>
#include <string>

namespace orvane::core::fs {

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text (which may or may not be the buffer).
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace orvane::core::fs
