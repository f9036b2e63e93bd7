/*
 * Turns status codes and raw response bodies into text for messages and logs. For decoding, a
 * byte-order mark outranks the charset of the Content-Type, which outranks the UTF-8 default, and
 * ICU does the conversion. Error bodies that look like web pages are replaced by the status line,
 * and log excerpts are cut first and escaped afterwards. The functions keep no state between
 * calls. `log_excerpt` finds character boundaries by the UTF-8 bit pattern, so it expects text
 * that is already UTF-8.
 */
#include "api_client/http_text.hpp"

#include <unicode/ucnv.h>

#include <array>
#include <cctype>
#include <utility>

#include "core/text/escape.hpp"

namespace orvane::api_client {
namespace {

constexpr std::pair<long, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Counted in bytes before escaping; the escapes and the truncation mark come on top.
constexpr std::size_t kLogBodyLimit = 1024;

// The cast to `unsigned char` is required: `std::tolower` is undefined for negative values, which
// bytes above 0x7F can be.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The charset parameter of a Content-Type value, or "" when there is none.
std::string charset_of(std::string_view content_type) {
    const std::string lowered = lower_ascii(content_type);
    std::size_t pos = 0;
    // Each semicolon starts a parameter, and the first one named charset wins. `text/html;
    // Charset="GBK"` is lower-cased, the blank skipped and the quotes stripped, giving `gbk`.
    while ((pos = lowered.find(';', pos)) != std::string::npos) {
        ++pos;
        std::size_t start = lowered.find_first_not_of(" \t", pos);
        if (start == std::string::npos) break;
        if (lowered.compare(start, 8, "charset=") != 0) continue;
        std::size_t value = start + 8;
        std::size_t end = lowered.find(';', value);
        std::string label =
            lowered.substr(value, end == std::string::npos ? std::string::npos : end - value);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
        // The size check keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
            label = label.substr(1, label.size() - 2);
        return label;
    }
    return {};
}

// Converts with ICU; false when the charset is unknown to it.
bool convert_to_utf8(std::string_view bytes, const char* charset, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(charset, &status);
    if (U_FAILURE(status)) return false;
    UConverter* to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        ucnv_close(from);
        return false;
    }
    // An undecodable byte turns into U+FFFD, three bytes in UTF-8, so four bytes per input byte
    // leave room for it; 10 bytes of input get a buffer of 56. If the text still did not fit, ICU
    // would report an error and the function would return false.
    out.assign(bytes.size() * 4 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    // The whole input goes through in one call, hence reset and flush are both true: a sequence
    // cut off at the end is dealt with now and not held back for more. Flushing is also what
    // allows the null pivot arguments, for which ICU uses a buffer of its own.
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    ucnv_close(from);
    ucnv_close(to);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(target - out.data()));
    return true;
}

}  // namespace

std::string status_with_reason(long status) {
    for (const auto& [code, phrase] : kReasons) {
        if (code == status) return std::to_string(status) + " " + std::string(phrase);
    }
    return std::to_string(status) + " <unknown status code>";
}

bool is_html_body(std::string_view body, std::string_view content_type) {
    // The media type, lower-cased, without parameters or blanks.
    std::string media;
    for (char c : content_type.substr(0, content_type.find(';'))) {
        if (c == ' ' || c == '\t') continue;
        media += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The content type alone is enough, even with an empty body; "Text/HTML; charset=utf-8" has
    // been reduced to "text/html" by now.
    if (media == "text/html" || media == "application/xhtml+xml") return true;
    std::size_t at = 0;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < body.size() &&
           (body[at] == ' ' || body[at] == '\t' || body[at] == '\r' || body[at] == '\n'))
        ++at;
    // Without an HTML type, "\n <html>" counts as a page and an empty or all-blank body does not.
    return at < body.size() && body[at] == '<';
}

std::string shown_error_body(long status, std::string body, std::string_view content_type) {
    if (is_html_body(body, content_type)) return status_with_reason(status);
    return body;
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
    std::string charset = charset_of(content_type);
    // A byte-order mark decides the encoding and is not part of the text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        charset = "utf-8";
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        bytes.remove_prefix(2);
        charset = "utf-16le";
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        bytes.remove_prefix(2);
        charset = "utf-16be";
    }
    if (charset.empty()) charset = "utf-8";
    std::string out;
    // The second attempt covers a charset label ICU does not know. If that fails too, the bytes
    // are returned undecoded, so the caller always gets the content.
    if (convert_to_utf8(bytes, charset.c_str(), out)) return out;
    if (convert_to_utf8(bytes, "utf-8", out)) return out;
    return std::string(bytes);
}

std::string log_excerpt(std::string_view body) {
    bool cut = false;
    if (body.size() > kLogBodyLimit) {
        std::size_t end = kLogBodyLimit;
        // Step back over UTF-8 continuation bytes so no character is split.
        while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
        body = body.substr(0, end);
        cut = true;
    }
    // Escaping after the cut means no escape sequence can be split.
    std::string out = core::text::escape_controls(body);
    if (cut) out += "…(truncated)";
    return out;
}

}  // namespace orvane::api_client
