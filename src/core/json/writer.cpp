/*
 * Turns nlohmann values into JSON text by a recursive walk that appends to one output string. The
 * public functions differ only in the indent they pass down, -1 for compact and 2 for pretty, so
 * both forms share the same code for every kind of value. Object keys and string values go through
 * the same escaping routine, which is also open to callers that build a document by hand.
 */
#include "core/json/writer.hpp"

#include <charconv>

#include "core/json/number_format.hpp"
#include "core/json/string_writer.hpp"
#include "core/json/utf8.hpp"

namespace orvane::core::json {

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t plain = 0;  // start of the run of bytes copied unchanged
    // Bytes from plain up to i are accepted but not yet copied. Each branch that replaces a byte
    // first appends that run, then moves plain past the replaced byte; skipping either step would
    // lose or repeat text.
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // A well-formed sequence is stepped over whole and stays in the pending run. Passing n
            // - i keeps the check from reading beyond the end when the text stops in mid-sequence.
            const std::size_t len = detail::utf8_sequence_length(p + i, n - i);
            if (len != 0) {
                i += len;
                continue;
            }
            // Only one byte is given up per replacement, and the scan resumes at the next. The
            // bytes E2 82 41 thus become two U+FFFD followed by A, so a valid character after a
            // broken sequence survives.
            out.append(s.substr(plain, i - plain));
            out += "\xEF\xBF\xBD";
            plain = ++i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.substr(plain, i - plain));
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        plain = ++i;
    }
    // Copies the last run. If the final byte was replaced, plain equals n and substr returns an
    // empty view, which is allowed at that position.
    out.append(s.substr(plain, n - plain));
    out += '"';
}

namespace {

template <class I>
void write_integer(std::string& out, I v) {
    // The longest 64-bit results, -9223372036854775808 and 18446744073709551615, take 20
    // characters each, so to_chars cannot run out of room. It adds no terminating null, hence the
    // append up to res.ptr.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void newline(std::string& out, int indent, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
}

// indent < 0: compact.
template <class J>
void write(std::string& out, const J& j, int indent, int level) {
    using nlohmann::detail::value_t;
    // Each call writes just its own value, with no indentation before it and no newline after it;
    // the caller has already placed it. That is why a nested container can be written right after
    // "key": on the same line.
    switch (j.type()) {
        case value_t::null:
        case value_t::discarded:
            out += "null";
            return;
        case value_t::boolean:
            out += j.template get<bool>() ? "true" : "false";
            return;
        case value_t::number_integer:
            write_integer(out, j.template get<std::int64_t>());
            return;
        case value_t::number_unsigned:
            write_integer(out, j.template get<std::uint64_t>());
            return;
        case value_t::number_float:
            append_float(out, j.template get<double>());
            return;
        case value_t::string:
            append_string(out, j.template get_ref<const typename J::string_t&>());
            return;
        case value_t::binary: {
            // Bytes have no JSON form of their own: an array of numbers.
            J arr = J::array();
            // The bytes become unsigned numbers and the array takes the normal path at the same
            // level, so {1, 255} gives [1,255] in compact form. The binary subtype is not written.
            for (std::uint8_t b : j.get_binary()) arr.push_back(b);
            write(out, arr, indent, level);
            return;
        }
        case value_t::array: {
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : j) {
                if (!first) out += ',';
                first = false;
                // Elements stand one level deeper than the brackets. With indent 2 at level 1,
                // each element gets 4 spaces and the closing bracket 2.
                if (indent >= 0) newline(out, indent, level + 1);
                write(out, item, indent, level + 1);
            }
            if (indent >= 0) newline(out, indent, level);
            out += ']';
            return;
        }
        case value_t::object: {
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            // Iterators are used because the key is needed along with the value; members come out
            // in the container's own order.
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent >= 0) newline(out, indent, level + 1);
                append_string(out, it.key());
                out += indent >= 0 ? ": " : ":";
                write(out, it.value(), indent, level + 1);
            }
            if (indent >= 0) newline(out, indent, level);
            out += '}';
            return;
        }
    }
}

template <class J>
std::string dump(const J& j, int indent) {
    std::string out;
    write(out, j, indent, 0);
    return out;
}

}  // namespace

std::string to_compact(const nlohmann::ordered_json& j) { return dump(j, -1); }
std::string to_pretty(const nlohmann::ordered_json& j) { return dump(j, 2); }
std::string to_compact(const nlohmann::json& j) { return dump(j, -1); }
std::string to_pretty(const nlohmann::json& j) { return dump(j, 2); }

}  // namespace orvane::core::json
