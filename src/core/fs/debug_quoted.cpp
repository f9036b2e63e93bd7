/*
 * Goes over the path byte by byte, so that a file name with quotes or line breaks stays on one
 * line and its ends can be seen.
 */
#include "core/fs/debug_quoted.hpp"

#include <fmt/format.h>

namespace orvane::core::fs {

std::string debug_quoted(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size() + 2);
    out.push_back('"');
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace orvane::core::fs
