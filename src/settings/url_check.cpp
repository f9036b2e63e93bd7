/*
 * Parses a URL's text far enough to know its scheme, host and port, following the host rules of
 * the URL Standard. parse_url cleans the text, splits off the scheme and picks a route: file URLs,
 * other special schemes, non-special schemes with "//", or a path without a host. The middle two
 * share parse_authority, which cuts out host and port and passes the host to the strict or the
 * opaque parser. A strict host comes back normalized, as a lower-case ASCII name, a dotted IPv4
 * address or a bracketed IPv6 address. Path, query, fragment and user information are dropped
 * without a check.
 */
#include "settings/url_check.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace orvane::settings {
namespace {

// These texts reach the user: check_server_url puts its own words in front of them and returns
// them as the setter's message.
constexpr const char* kRelativeWithoutBase = "relative URL without a base";
constexpr const char* kEmptyHost = "empty host";
constexpr const char* kInvalidPort = "invalid port number";
constexpr const char* kInvalidIdna = "invalid international domain name";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainChar = "invalid domain character";

// The <cctype> functions would depend on the locale and are undefined for negative char values,
// which UTF-8 bytes can be; these helpers have neither problem.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_ascii_hex accepted; 'f' and 'F' both give 15.
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

// Default ports of the special schemes; file has none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// Forbidden host code points (opaque hosts of non-special schemes).
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Forbidden domain code points: the above plus C0 controls, '%' and DEL.
bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal.
// Values beyond 2^32 are clamped just above it, which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part, as between the dots of "1..2", is not a number, unlike the bare "0x" handled
    // below.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Reached with "0x" alone, which counts as zero. A single "0" is too short for either prefix
    // and stays decimal.
    if (part.empty()) return 0;
    // Clamping after each digit keeps the intermediate value below 2^38, so a very long number
    // cannot wrap around into the valid range.
    constexpr std::uint64_t kCap = (std::uint64_t{1} << 33);
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16) {
            if (!is_ascii_hex(c)) return std::nullopt;
            digit = hex_value(c);
        } else {
            if (!is_ascii_digit(c)) return std::nullopt;
            digit = c - '0';
            // Refuses 8 and 9 in octal, so "09" is not a number.
            if (digit >= radix) return std::nullopt;
        }
        value = std::min(
            kCap, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
    }
    return value;
}

// Returns at least one part, even for empty text, so callers can use back() directly. "a." gives
// "a" and an empty part. The parts are views into the argument, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts as well.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::size_t n = numbers.size();
    // The last number fills the bytes that the earlier ones leave free. "1.256" has n = 2, so the
    // limit is 2^24; 256 plus 1 << 24 is 1.0.1.0. With n between 1 and 4 the shift stays between 8
    // and 32 bits.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - n));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF,
                  (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // Index of the piece that follows the "::", which itself takes up at least one zero piece;
    // unset until a "::" is seen.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reads a zero byte past the end, so the look-ahead works on empty and one-character input.
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    const auto end = in.size();

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (p < end) {
        if (piece == 8) return std::nullopt;
        // The colon after a piece is consumed together with that piece, so a colon here is the
        // second one of a "::". A second "::" is refused, since the zeros could not be divided
        // between the two.
        if (in[p] == ':') {
            if (compress) return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && p < end && is_ascii_hex(in[p])) {
            value = value * 0x10 + static_cast<std::uint32_t>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (p < end && in[p] == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hexadecimal were the first decimal number of an embedded
            // IPv4 address, so they are read again. The address fills two pieces, hence the limit
            // of 6 on the index.
            p -= length;
            if (piece > 6) return std::nullopt;
            std::size_t numbers_seen = 0;
            while (p < end) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (p >= end || !is_ascii_digit(in[p])) return std::nullopt;
                while (p < end && is_ascii_digit(in[p])) {
                    std::uint32_t number = static_cast<std::uint32_t>(in[p] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        } else if (p < end && in[p] == ':') {
            ++p;
            // A single colon at the very end, as in "1:", promises a piece that does not come. In
            // "1::" the second colon is still there.
            if (p >= end) return std::nullopt;
        } else if (p < end) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces behind the "::" to the end and leaves zeros in the gap. For "1::2" the
        // 2 sits at index 2, with compress 2 and piece 3, so one swap exchanges indexes 7 and 2.
        // Working from the back keeps overlapping ranges intact.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> best;
    // Starting at one leaves a lone zero piece written out, and the strict comparison below keeps
    // the first of two equally long runs.
    std::size_t best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (best && *best == i) {
            // A piece in front of the run has already written its colon, so one more completes the
            // "::"; at the start both are needed. The pieces of "1::2" give "1:", ":" and "2".
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", a[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

core::Result<std::string> parse_bracketed_ipv6(std::string_view input) {
    // Callers have seen the opening bracket, so the input is not empty. A lone "[" fails here,
    // before the subtraction of 2 below could wrap.
    if (input.back() != ']') return core::fail(kInvalidIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return core::fail(kInvalidIpv6);
    return serialize_ipv6(*address);
}

// ---- domains -------------------------------------------------------------

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A '%' without two hexadecimal digits stays as it is and is later refused as a domain
        // character. Decoding is a single pass: "%2541" becomes "%41", not "A".
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) &&
            is_ascii_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Such labels hold encoded Unicode, so an ASCII domain containing one still has to go through IDNA
// processing. Each label counts, not just the first: "a.XN--b" matches.
bool label_starts_with_ace_prefix(std::string_view domain) {
    for (auto label : split_dots(domain)) {
        if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") return true;
    }
    return false;
}

struct IdnaDeleter {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

// UTS #46 processing as the URL Standard asks for it: non-transitional,
// CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off (ICU always reports the last three; they are ignored).
core::Result<std::string> idna_to_ascii(const std::string& domain) {
    // Opened at the first call and shared afterwards. If opening fails, the pointer stays null and
    // each later call fails too, without another try.
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode ec = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &ec);
        return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(ec) ? p : nullptr);
    }();
    if (!idna) return core::fail(kInvalidIdna);
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 4 + 64, '\0');
    // On overflow ICU returns the length it needs, so the second attempt runs with a buffer of
    // that size plus one byte for the terminator.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode ec = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t n =
            uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &ec);
        if (ec == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        // The call's status and the domain's own errors are separate: a bad label is flagged in
        // info while ec still says success.
        if (U_FAILURE(ec) || (info.errors & ~kIgnored) != 0) return core::fail(kInvalidIdna);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return core::fail(kInvalidIdna);
}

// The host parser of the URL Standard for special schemes.
core::Result<std::string> parse_special_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') return parse_bracketed_ipv6(input);

    // Decoding comes before the checks so that they see the real bytes: "a%2Fb" becomes "a/b" and
    // is refused for its slash.
    const std::string domain = percent_decode(input);
    std::string ascii;
    const bool is_ascii = std::all_of(domain.begin(), domain.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (is_ascii && !label_starts_with_ace_prefix(domain)) {
        ascii = ascii_lowercase(domain);
    } else {
        auto converted = idna_to_ascii(domain);
        if (!converted) return core::fail(converted.error());
        ascii = std::move(converted.value());
    }
    // Tested after the conversion, because IDNA mapping can remove characters: a host made of soft
    // hyphens alone ends up empty.
    if (ascii.empty()) return core::fail(kEmptyHost);
    if (std::any_of(ascii.begin(), ascii.end(), [](char c) {
            return is_forbidden_domain_byte(static_cast<unsigned char>(c));
        })) {
        return core::fail(kInvalidDomainChar);
    }
    if (ends_in_a_number(ascii)) {
        auto ipv4 = parse_ipv4(ascii);
        if (!ipv4) return core::fail(kInvalidIpv4);
        return serialize_ipv4(*ipv4);
    }
    return ascii;
}

// The opaque-host parser of non-special schemes: only what can fail.
core::Result<std::string> parse_opaque_host(std::string_view input) {
    // Apart from a bracketed address the host is returned as written: capitals and percent escapes
    // stay, and '%' is allowed here.
    if (!input.empty() && input.front() == '[') return parse_bracketed_ipv6(input);
    if (std::any_of(input.begin(), input.end(),
                    [](char c) { return is_forbidden_host_byte(static_cast<unsigned char>(c)); })) {
        return core::fail(kInvalidDomainChar);
    }
    return std::string(input);
}

// ---- authority -----------------------------------------------------------

// Splits "userinfo@host:port" and parses host and port.
core::Result<ParsedUrl> parse_authority(ParsedUrl url, std::string_view authority, bool special) {
    const auto at = authority.rfind('@');
    const bool at_sign_seen = at != std::string_view::npos;
    std::string_view host_port = at_sign_seen ? authority.substr(at + 1) : authority;
    if (at_sign_seen && host_port.empty()) return core::fail(kEmptyHost);

    // The host runs to the first ':' outside square brackets.
    std::size_t colon = std::string_view::npos;
    // Keeps the colons of an IPv6 address out of the search: in "[::1]:8080" the one before the
    // port is found.
    bool inside_brackets = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        const char c = host_port[i];
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        if (c == ':' && !inside_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host_text = host_port.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos))
        return core::fail(kEmptyHost);

    auto host = special ? parse_special_host(host_text) : parse_opaque_host(host_text);
    if (!host) return core::fail(host.error());
    url.host = std::move(host.value());

    if (colon != std::string_view::npos) {
        const std::string_view port_text = host_port.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_ascii_digit(c)) return core::fail(kInvalidPort);
            // The clamp lies above the largest port, so a long run of digits stays refused instead
            // of wrapping to a small number. Leading zeros do no harm.
            port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
        }
        if (port > 65535) return core::fail(kInvalidPort);
        if (!port_text.empty() && default_port(url.scheme) != port)
            url.port = static_cast<std::uint16_t>(port);
    }
    return url;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

core::Result<ParsedUrl> parse_file(ParsedUrl url, std::string_view rest) {
    // A file URL has a host in any case, empty unless the text names one, so callers can tell it
    // from a URL without a host.
    url.host = std::string();
    const bool has_authority = rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') &&
                               (rest[1] == '/' || rest[1] == '\\');
    if (!has_authority) return url;
    rest.remove_prefix(2);
    const std::string_view host_text = rest.substr(0, rest.find_first_of("/\\?#"));
    if (host_text.empty() || is_windows_drive_letter(host_text)) return url;
    auto host = parse_special_host(host_text);
    if (!host) return core::fail(host.error());
    // "localhost" means the same as no host in a file URL, so the host stays empty.
    if (host.value() != "localhost") url.host = std::move(host.value());
    return url;
}

}  // namespace

core::Result<ParsedUrl> parse_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    // The views below point into this local copy, so nothing returned may refer to it.
    std::string input;
    input.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }

    // Scheme: an ASCII letter, then letters, digits, '+', '-' or '.', then ':'.
    if (input.empty() || !is_ascii_alpha(input[0])) return core::fail(kRelativeWithoutBase);
    std::size_t i = 1;
    while (i < input.size() && (is_ascii_alpha(input[i]) || is_ascii_digit(input[i]) ||
                                input[i] == '+' || input[i] == '-' || input[i] == '.')) {
        ++i;
    }
    // "example.com/x" ends up here. "localhost:8080" does not: it parses with the scheme
    // "localhost" and no host, and check_server_url refuses it for the scheme.
    if (i >= input.size() || input[i] != ':') return core::fail(kRelativeWithoutBase);

    ParsedUrl url;
    url.scheme = ascii_lowercase(std::string_view(input).substr(0, i));
    std::string_view rest = std::string_view(input).substr(i + 1);

    if (url.scheme == "file") return parse_file(std::move(url), rest);

    if (is_special(url.scheme)) {
        // Without a base, any run of slashes and backslashes leads to the authority.
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        // A backslash ends the authority just as a slash does. Since no slash is required,
        // "https:example.com" has the host "example.com".
        return parse_authority(std::move(url), rest.substr(0, rest.find_first_of("/\\?#")), true);
    }
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
        // For these schemes a backslash is no separator; it stays in the host text, where the
        // opaque parser refuses it.
        return parse_authority(std::move(url), rest.substr(0, rest.find_first_of("/?#")), false);
    }
    // An opaque or host-less path: nothing left that can fail.
    return url;
}

}  // namespace orvane::settings
