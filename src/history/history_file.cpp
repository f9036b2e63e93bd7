/*
 * Writes the history as indented JSON by appending to a single string. The sizes are summed first,
 * so the buffer normally needs one allocation.
 */
#include "history/history_file.hpp"

#include <charconv>

#include "core/json/string_writer.hpp"

namespace orvane::history {

namespace {

template <class I>
void append_integer(std::string& out, I v) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

std::string history_file_text(const std::vector<HistoryEntry>& entries) {
    // The code below would give "[", a line break and "]" for an empty list.
    if (entries.empty()) return "[]";
    // Keys, layout and numbers of one entry take under 176 bytes; only escaped
    // characters can make the text longer than reserved.
    std::size_t size = 2;
    // One entry whose texts total 63 bytes reserves 2 + 176 + 63 = 241 bytes.
    for (const auto& e : entries) {
        size +=
            176 + e.id.size() + e.transcript.size() + e.response_text.size() + e.app_name.size();
    }
    std::string out;
    out.reserve(size);
    out += '[';
    bool first = true;
    for (const auto& e : entries) {
        // The comma is written before each entry except the first, so none trails the last.
        out += first ? "\n  {\n    \"id\": " : ",\n  {\n    \"id\": ";
        first = false;
        core::json::append_string(out, e.id);
        out += ",\n    \"transcript\": ";
        core::json::append_string(out, e.transcript);
        out += ",\n    \"response_text\": ";
        core::json::append_string(out, e.response_text);
        out += ",\n    \"app_name\": ";
        core::json::append_string(out, e.app_name);
        out += ",\n    \"timestamp\": ";
        append_integer(out, e.timestamp);
        out += ",\n    \"duration_seconds\": ";
        if (e.duration_seconds) {
            append_integer(out, *e.duration_seconds);
        } else {
            out += "null";
        }
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

}  // namespace orvane::history
