// Parses arbitrary bytes strictly, checks that what parses writes back to text
// that parses to the same bytes again, and reads every registered record type
// (and writes what it read back, which must read the same).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"

namespace fuzz {

namespace json = orvane::core::json;

using Reader = void (*)(const json::Value&);

std::vector<Reader>& readers() {
    static std::vector<Reader> all;
    return all;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// std::vector's == and its Codec's write are declared for any element type, so
// asking the vector says nothing about its elements.
template <class T>
inline constexpr bool comparable = std::equality_comparable<T>;
template <class U>
inline constexpr bool comparable<std::vector<U>> = comparable<U>;
template <class T>
inline constexpr bool writable = requires(const T& v) {
    json::Codec<T>::write(v);
};
template <class U>
inline constexpr bool writable<std::vector<U>> = writable<U>;

// What a type reads it writes back to text that reads to the same value, so
// its reader and its writer agree on every key and form.
template <class T>
void read_and_write_back(const json::Value& v) {
    const T value = json::read<T>(v);  // a json::Error here is a read failure
    if constexpr (writable<T>) {
        bool same = false;
        try {
            const T again = json::read<T>(json::parse(json::write_compact(value)));
            if constexpr (comparable<T>) {
                same = again == value;
            } else {
                same = json::write_compact(again) == json::write_compact(value);
            }
        } catch (const json::Error&) {
        }
        check(same);
    }
}

template <class T>
bool add_reader() {
    readers().push_back([](const json::Value& v) { read_and_write_back<T>(v); });
    readers().push_back([](const json::Value& v) { read_and_write_back<std::vector<T>>(v); });
    return true;
}

}  // namespace fuzz

#define ORVANE_FUZZ_CONCAT2(a, b) a##b
#define ORVANE_FUZZ_CONCAT(a, b) ORVANE_FUZZ_CONCAT2(a, b)
#define ORVANE_FUZZ_RECORD(...)                                              \
    static const bool ORVANE_FUZZ_CONCAT(orvane_fuzz_record_, __COUNTER__) = \
        ::fuzz::add_reader<__VA_ARGS__>();

// The built-in codecs and the reader tests' own records.
#include "core_json/test_records.hpp"
ORVANE_FUZZ_RECORD(bool)
ORVANE_FUZZ_RECORD(std::string)
ORVANE_FUZZ_RECORD(std::int8_t)
ORVANE_FUZZ_RECORD(std::uint16_t)
ORVANE_FUZZ_RECORD(std::int64_t)
ORVANE_FUZZ_RECORD(std::uint64_t)
ORVANE_FUZZ_RECORD(double)
ORVANE_FUZZ_RECORD(std::optional<std::uint32_t>)
ORVANE_FUZZ_RECORD(std::map<std::string, std::string>)
ORVANE_FUZZ_RECORD(nlohmann::json)
ORVANE_FUZZ_RECORD(orvane::core::json::test::Settings)
ORVANE_FUZZ_RECORD(orvane::core::json::test::Mode)
ORVANE_FUZZ_RECORD(orvane::core::json::test::One)
ORVANE_FUZZ_RECORD(orvane::core::json::test::Category)

#include "records.inc"

namespace {

namespace json = orvane::core::json;

using fuzz::check;

void read_all(const json::Value& v) {
    for (fuzz::Reader r : fuzz::readers()) {
        try {
            r(v);
        } catch (const json::Error& e) {
            // A read error names a place only when the value came from text.
            check(v.has_position() || !e.position().known());
        }
    }
}

// The same grammar as an independent parser: nlohmann accepts what we accept
// and rejects what we reject, except where the strict reader is stricter on
// purpose (a byte order mark, the nesting limit). nlohmann takes a NUL byte for
// the end of the input, so texts with one are left out.
void compare_with_nlohmann(std::string_view text, const json::Value* ours,
                           const json::Error* error) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return;
    if (text.find('\0') != std::string_view::npos) return;
    nlohmann::json theirs = nlohmann::json::parse(text, nullptr, false);
    if (ours != nullptr) {
        check(!theirs.is_discarded());
        check(json::to_nlohmann(*ours) == theirs);
        return;
    }
    if (error->message() == "recursion limit exceeded") return;
    check(theirs.is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value v;
    try {
        v = json::parse(text);
    } catch (const json::Error& e) {
        const json::Position& p = e.position();
        check(p.known() && p.line >= 1 && p.column <= size);
        compare_with_nlohmann(text, nullptr, &e);
        return 0;
    }
    compare_with_nlohmann(text, &v, nullptr);
    read_all(v);

    // What parses writes back; the written text parses and writes the same bytes.
    const nlohmann::ordered_json ordered = json::to_nlohmann_ordered(v);
    const std::string compact = json::to_compact(ordered);
    const std::string pretty = json::to_pretty(ordered);
    const json::Value again = json::parse(compact);
    check(json::to_compact(json::to_nlohmann_ordered(again)) == compact);
    check(json::to_compact(json::to_nlohmann_ordered(json::parse(pretty))) == compact);

    const json::Value rebuilt = json::from_nlohmann(json::to_nlohmann(v));
    read_all(rebuilt);
    return 0;
}
