/*
 * Rebuilds a nlohmann value, sorted or ordered, as a Value tree, so that it can go through the
 * same readers as parsed text. The conversion descends recursively and carries the number of
 * containers around the current value. No positions are set, so a later read error on such a value
 * names no line or column.
 */
#include <cstdint>

#include "core/json/reader.hpp"

namespace orvane::core::json {

namespace {

// Values that come from elsewhere obey the same nesting limit as parsed text,
// which also keeps this recursion shallow.
template <class J>
Value convert(const J& j, int depth) {
    switch (j.type()) {
        case nlohmann::detail::value_t::null:
        case nlohmann::detail::value_t::discarded:
            return Value();
        case nlohmann::detail::value_t::boolean:
            return Value(j.template get<bool>());
        // A non-negative integer becomes unsigned, as the parser would store it, so 5 has the same
        // kind whether it came from text or from here.
        case nlohmann::detail::value_t::number_integer: {
            const auto i = j.template get<std::int64_t>();
            if (i >= 0) return Value(static_cast<std::uint64_t>(i));
            return Value(i);
        }
        case nlohmann::detail::value_t::number_unsigned:
            return Value(j.template get<std::uint64_t>());
        case nlohmann::detail::value_t::number_float:
            return Value(j.template get<double>());
        case nlohmann::detail::value_t::string:
            return Value(j.template get_ref<const typename J::string_t&>());
        // JSON has no binary kind; the bytes 1 and 255 become the list [1, 255].
        case nlohmann::detail::value_t::binary: {
            std::vector<Value> items;
            for (std::uint8_t b : j.get_binary()) items.emplace_back(static_cast<std::uint64_t>(b));
            return Value(std::move(items));
        }
        case nlohmann::detail::value_t::array: {
            // depth is 0 for the outermost container, so with a limit of 127 the 127th level
            // (depth 126) passes and the 128th throws. The parser draws the line at the same
            // level.
            if (depth >= max_depth) throw Error("recursion limit exceeded");
            std::vector<Value> items;
            items.reserve(j.size());
            for (const J& item : j) items.push_back(convert(item, depth + 1));
            return Value(std::move(items));
        }
        case nlohmann::detail::value_t::object: {
            if (depth >= max_depth) throw Error("recursion limit exceeded");
            std::vector<Member> members;
            members.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) {
                // Members keep the iteration order of the source object: sorted for json,
                // insertion order for ordered_json.
                members.push_back(Member{it.key(), Position{}, convert(it.value(), depth + 1)});
            }
            return Value(std::move(members));
        }
    }
    return Value();
}

}  // namespace

Value from_nlohmann(const nlohmann::json& j) { return convert(j, 0); }
Value from_nlohmann(const nlohmann::ordered_json& j) { return convert(j, 0); }

}  // namespace orvane::core::json
