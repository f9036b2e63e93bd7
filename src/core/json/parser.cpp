// The strict recursive-descent parser behind `parse`. Its messages and the
// places it reports follow the established strict reader byte for byte: the
// line is 1-based and the column is the byte column of the last byte consumed
// when the fault was seen ("error"), or of the byte looked at but not yet
// consumed ("peek error").

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/utf8.hpp"

namespace orvane::core::json {

namespace {

// Walks the text once from left to right, with i_ as the next byte to read. parse_value() chooses
// by the first byte and calls parse_array() or parse_object(), which call it back for their
// contents. The helpers marked "After" expect the caller to have consumed the opening byte. A
// fault throws at once and nothing is resumed, so the counters need no repair on that path.
class Parser {
  public:
    // The text is borrowed for the length of the parse. Bytes are viewed as unsigned so that those
    // from 0x80 up do not compare as negative.
    explicit Parser(std::string_view text)
        : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

    Value run() {
        Value v = parse_value();
        skip_ws();
        // Whitespace may follow the value, anything else is refused: "1 2" fails at column 3.
        if (i_ != n_) peek_error("trailing characters");
        return v;
    }

  private:
    const unsigned char* s_;
    std::size_t n_;
    std::size_t i_ = 0;
    // line_ and line_start_ change only in skip_ws(). That is enough, because a raw newline inside
    // any other token is an error.
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    // One more than the limit, because the count is lowered before it is compared with 0: with a
    // limit of 127 it starts at 128, and the 128th open bracket reaches 0.
    int remaining_depth_ = max_depth + 1;

    // Line and column of byte offset `index` counted as "index bytes consumed".
    Position position_of_index(std::size_t index) const {
        std::uint32_t line = 1;
        std::size_t start = 0;
        for (std::size_t k = 0; k < index; ++k) {
            if (s_[k] == '\n') {
                ++line;
                start = k + 1;
            }
        }
        return Position{line, static_cast<std::uint32_t>(index - start)};
    }
    [[noreturn]] void error(const char* message) const {
        throw Error(message, position_of_index(i_));
    }
    [[noreturn]] void peek_error(const char* message) const {
        // The byte under i_ counts as if consumed, but at the end of the text there is none: "[1"
        // fails at column 2, not 3.
        throw Error(message, position_of_index(std::min(n_, i_ + 1)));
    }
    // Position after the last consumed byte, on the current line.
    Position here() const { return Position{line_, static_cast<std::uint32_t>(i_ - line_start_)}; }

    bool at_end() const { return i_ == n_; }
    bool peek_is_digit() const { return i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9'; }

    void skip_ws() {
        while (i_ < n_) {
            const unsigned char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else {
                break;
            }
        }
    }

    Value parse_value() {
        skip_ws();
        if (at_end()) peek_error("EOF while parsing a value");
        // This is the column of the first byte itself, counted from 1, whereas here() counts the
        // bytes already consumed. position_before() relies on that difference.
        const Position start{line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)};
        Value v;
        switch (s_[i_]) {
            case 'n':
                // v is already null, so this case has only to check the spelling.
                ++i_;
                ident("ull");
                break;
            case 't':
                ++i_;
                ident("rue");
                v = Value(true);
                break;
            case 'f':
                ++i_;
                ident("alse");
                v = Value(false);
                break;
            case '-':
                ++i_;
                v = parse_number(false);
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                v = parse_number(true);
                break;
            case '"':
                ++i_;
                v = Value(parse_string());
                break;
            case '[':
                // Checked before the bracket is consumed, so the place named is the bracket that
                // goes too deep.
                if (--remaining_depth_ == 0) peek_error("recursion limit exceeded");
                ++i_;
                v = parse_array();
                // Given back after the closing bracket, so siblings do not add up: "[[],[]]" is
                // two levels deep, not three.
                ++remaining_depth_;
                break;
            case '{':
                if (--remaining_depth_ == 0) peek_error("recursion limit exceeded");
                ++i_;
                v = parse_object();
                ++remaining_depth_;
                break;
            default:
                peek_error("expected value");
        }
        // Taken before whitespace after the value is skipped, so the end is the value's own last
        // byte.
        v.set_positions(start, here());
        return v;
    }

    void ident(const char* rest) {
        for (const char* p = rest; *p != '\0'; ++p) {
            if (at_end()) error("EOF while parsing a value");
            // The byte is consumed before it is compared, so a wrong letter is included in the
            // place: "nux" fails at column 3.
            if (s_[i_++] != static_cast<unsigned char>(*p)) error("expected ident");
        }
    }

    // After an optional '-'.
    Value parse_number(bool positive) {
        // The token includes the minus, which lets from_chars apply the sign itself.
        const std::size_t token = positive ? i_ : i_ - 1;
        if (at_end()) error("EOF while parsing a value");
        const unsigned char first = s_[i_++];
        std::uint64_t significand = 0;
        bool is_float = false;
        bool nonzero = false;    // some digit of the significand is not 0
        std::int64_t exp10 = 0;  // decimal place of the first non-zero digit
        if (first == '0') {
            // A leading zero must stand alone before any point or exponent, so "01" is refused at
            // the 1.
            if (peek_is_digit()) peek_error("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = first - '0';
            nonzero = true;
            exp10 = 1;
            while (peek_is_digit()) {
                const unsigned d = s_[i_] - '0';
                ++i_;
                ++exp10;
                // Asks whether significand * 10 + d would overflow without computing it.
                // 18446744073709551615 still fits; with a final 6 the number becomes a float, and
                // its remaining digits are only counted.
                if (!is_float && (significand > (UINT64_MAX - d) / 10)) is_float = true;
                if (!is_float) significand = significand * 10 + d;
            }
        } else {
            error("invalid number");
        }
        if (i_ < n_ && s_[i_] == '.') {
            is_float = true;
            ++i_;
            std::size_t digits = 0;
            while (peek_is_digit()) {
                if (!nonzero) {
                    if (s_[i_] != '0') {
                        nonzero = true;
                    } else {
                        // Zeros right after the point move the first non-zero digit down: 0.001
                        // ends with exp10 at -2, as 0.1 * 10^-2. 250 has exp10 3.
                        --exp10;
                    }
                }
                ++i_;
                ++digits;
            }
            if (digits == 0) {
                if (at_end()) peek_error("EOF while parsing a value");
                peek_error("invalid number");
            }
        }
        if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            ++i_;
            bool positive_exp = true;
            if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) positive_exp = s_[i_++] == '+';
            if (at_end()) error("EOF while parsing a value");
            const unsigned char c = s_[i_++];
            if (c < '0' || c > '9') error("invalid number");
            std::int64_t exp = c - '0';
            bool exp_overflow = false;
            while (peek_is_digit()) {
                const int d = s_[i_] - '0';
                ++i_;
                if (!exp_overflow && exp > (std::numeric_limits<std::int32_t>::max() - d) / 10) {
                    // An exponent beyond 32 bits: infinity is refused at once,
                    // anything else reads as zero.
                    if (nonzero && positive_exp) error("number out of range");
                    exp_overflow = true;
                }
                if (!exp_overflow) exp = exp * 10 + d;
            }
            // The digits of the exponent have been consumed by now, so parsing goes on after the
            // token. "1e-99999999999" and "0e99999999999" both end here, with the sign kept.
            if (exp_overflow) return Value(positive ? 0.0 : -0.0);
            exp10 += positive_exp ? exp : -exp;
        }
        if (!is_float) {
            if (positive) return Value(significand);
            // An integer cannot hold a negative zero, so "-0" becomes a float.
            if (significand == 0) return Value(-0.0);
            // The negative range reaches one further than the positive: -9223372036854775808 is
            // still an integer, and anything below it is read as a double.
            if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                // Negated while unsigned, where wrapping is defined; negating the lowest value as
                // a signed number would overflow.
                return Value(static_cast<std::int64_t>(0 - significand));
            }
            is_float = true;
        }
        double d = 0;
        const char* b = reinterpret_cast<const char*>(s_ + token);
        const char* e = reinterpret_cast<const char*>(s_ + i_);
        auto res = std::from_chars(b, e, d);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars gives the same error for too large and too small, so the decimal place
            // decides: "1e400" has exp10 401 and is refused, "1e-400" has -399 and reads as zero.
            if (nonzero && exp10 > 0) error("number out of range");
            d = positive ? 0.0 : -0.0;
        } else if (std::isinf(d)) {
            error("number out of range");
        }
        return Value(d);
    }

    unsigned hex4() {
        if (i_ + 4 > n_) {
            // A cut-off escape is reported at the end of the text, wherever it began.
            i_ = n_;
            error("EOF while parsing a string");
        }
        unsigned v = 0;
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = s_[i_ + k];
            unsigned d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                ok = false;
                d = 0;
            }
            v = v * 16 + d;
        }
        // The four bytes are consumed before a bad one is reported, so the place is after the
        // fourth, whichever was wrong.
        i_ += 4;
        if (!ok) error("invalid escape");
        return v;
    }

    // cp must not be a surrogate; the caller refuses lone ones and joins pairs first. U+00E9
    // becomes C3 A9, and U+20AC becomes E2 82 AC.
    static void push_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    void parse_unicode_escape(std::string& out) {
        const unsigned n1 = hex4();
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) error("lone leading surrogate in hex escape");
        if (n1 < 0xD800 || n1 > 0xDBFF) {
            push_utf8(out, n1);
            return;
        }
        if (at_end()) error("EOF while parsing a string");
        if (s_[i_++] != '\\') error("unexpected end of hex escape");
        if (at_end()) error("EOF while parsing a string");
        if (s_[i_++] != 'u') error("unexpected end of hex escape");
        const unsigned n2 = hex4();
        if (n2 < 0xDC00 || n2 > 0xDFFF) error("lone leading surrogate in hex escape");
        // Each half carries ten bits: D83D and DE00 give 0xF600, plus 0x10000 is U+1F600. The
        // largest pair gives U+10FFFF, so the result fits four UTF-8 bytes.
        push_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    }

    // After the opening quote.
    std::string parse_string() {
        std::string out;
        // Start of the stretch not yet copied to out. Plain bytes are scanned in place and copied
        // in one go at the next escape or closing quote.
        std::size_t segment = i_;
        bool invalid_utf8 = false;
        for (;;) {
            while (i_ < n_) {
                const unsigned char c = s_[i_];
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c < 0x80) {
                    ++i_;
                    continue;
                }
                const std::size_t len = detail::utf8_sequence_length(s_ + i_, n_ - i_);
                if (len == 0) {
                    // Steps over one byte and goes on, so an unfinished string or a bad escape
                    // further along is reported first.
                    invalid_utf8 = true;
                    ++i_;
                } else {
                    i_ += len;
                }
            }
            if (at_end()) error("EOF while parsing a string");
            const unsigned char c = s_[i_];
            if (c == '"') {
                out.append(reinterpret_cast<const char*>(s_ + segment), i_ - segment);
                ++i_;
                // Text that is not UTF-8 is judged once the string is complete.
                if (invalid_utf8) error("invalid unicode code point");
                return out;
            }
            if (c == '\\') {
                out.append(reinterpret_cast<const char*>(s_ + segment), i_ - segment);
                ++i_;
                if (at_end()) error("EOF while parsing a string");
                switch (s_[i_++]) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u':
                        parse_unicode_escape(out);
                        break;
                    default:
                        error("invalid escape");
                }
                // The next stretch begins after the escape; otherwise its raw spelling would be
                // copied behind the decoded character.
                segment = i_;
                continue;
            }
            // Consumed first so that the place includes it; a raw newline is therefore reported at
            // column 0 of the next line.
            ++i_;
            error("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    // After '['.
    Value parse_array() {
        std::vector<Value> items;
        skip_ws();
        if (at_end()) peek_error("EOF while parsing a list");
        // An empty list is settled before the loop, which expects a value on every round.
        if (s_[i_] == ']') {
            ++i_;
            return Value(std::move(items));
        }
        for (;;) {
            items.push_back(parse_value());
            skip_ws();
            if (at_end()) peek_error("EOF while parsing a list");
            const unsigned char c = s_[i_];
            if (c == ']') {
                ++i_;
                return Value(std::move(items));
            }
            if (c != ',') peek_error("expected `,` or `]`");
            ++i_;
            skip_ws();
            if (at_end()) peek_error("EOF while parsing a value");
            // Looked for here because parse_value() would call the bracket "expected value".
            // "[1,]" fails at column 4.
            if (s_[i_] == ']') peek_error("trailing comma");
        }
    }

    // After '{'.
    Value parse_object() {
        std::vector<Member> members;
        skip_ws();
        if (at_end()) peek_error("EOF while parsing an object");
        if (s_[i_] == '}') {
            ++i_;
            return Value(std::move(members));
        }
        for (;;) {
            // Reached for the first key and after every comma, with whitespace already skipped
            // both times.
            if (s_[i_] != '"') peek_error("key must be a string");
            ++i_;
            std::string key = parse_string();
            skip_ws();
            // Taken after the whitespace and before the colon: in {"a" : 1} it is column 5.
            const Position key_end = here();
            if (at_end()) peek_error("EOF while parsing an object");
            if (s_[i_] != ':') peek_error("expected `:`");
            ++i_;
            Value value = parse_value();
            // A repeated key is kept as a further member in document order; which one counts is
            // left to the reader of the Value.
            members.push_back(Member{std::move(key), key_end, std::move(value)});
            skip_ws();
            if (at_end()) peek_error("EOF while parsing an object");
            const unsigned char c = s_[i_];
            if (c == '}') {
                ++i_;
                return Value(std::move(members));
            }
            if (c != ',') peek_error("expected `,` or `}`");
            ++i_;
            skip_ws();
            if (at_end()) peek_error("EOF while parsing a value");
            if (s_[i_] == '}') peek_error("trailing comma");
        }
    }
};

}  // namespace

// A fresh Parser serves each call, so no position or depth carries over from one text to the next.
Value parse(std::string_view text) { return Parser(text).run(); }

}  // namespace orvane::core::json
