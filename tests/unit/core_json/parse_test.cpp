/*
 * Pins down how JSON text becomes a positioned Value tree: which texts are refused and with what
 * wording and place, how deep nesting may go, and how numbers, strings and object members are
 * kept. Refusals arrive as a thrown Error, which parse_error turns into plain text so that exact
 * messages can be compared; accepted texts are inspected through the Value itself. The last test
 * enters by the other door, from_nlohmann, where a tree is built without any text and so has no
 * positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/reader.hpp"

namespace orvane::core::json {
namespace {

// The "<parsed>" answer lets an unexpectedly accepted text show up as an ordinary string mismatch,
// since no error text equals it. Error is the only type caught here, so any other exception
// escapes and fails the test.
std::string parse_error(std::string_view text) {
    try {
        parse(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "<parsed>";
}

struct ErrorCase {
    std::string text;
    std::string expected;
};

TEST(JsonParse, SyntaxErrorsCarryTheReadersTextAndPosition) {
    // Lines count from 1 and columns count bytes, with column 0 meaning that nothing has been read
    // on the line yet, as after "[\n". At end of input the column is that of the last byte. UTF-8
    // is judged only once the closing quote is reached: in "ab\xC3" with its quotes, the bad byte
    // is the fourth but the error stands at the quote, column 5. A huge exponent is given up
    // early: in 1e99999999999 the error falls at the tenth 9, column 12, although the text runs to
    // column 13.
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1]]", "trailing characters at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[\n", "EOF while parsing a list at line 2 column 0"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"ab\xC3\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},      // overlong
        {"\"\xFF\\q\"", "invalid escape at line 1 column 4"},  // the escape is seen first
        {"\xFF", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"[nulL]", "expected ident at line 1 column 5"},
        {"NaN", "expected value at line 1 column 1"},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.expected) << "input: " << c.text;
    }
}

TEST(JsonParse, ErrorKeepsMessageAndPositionApart) {
    try {
        parse("[1,\n  x]");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "expected value");
        EXPECT_EQ(e.position(), (Position{2, 3}));
    }
}

// Builds depth containers around a single 0. Objects need a key at each level, so an opening costs
// five bytes for '{' and one byte for '['; the expected columns of the depth test rest on this.
std::string nested(int depth, char open, char close) {
    std::string s;
    for (int i = 0; i < depth; ++i) {
        s += open;
        if (open == '{') s += "\"k\":";
    }
    s += "0";
    s.append(static_cast<std::size_t>(depth), close);
    return s;
}

TEST(JsonParse, NestingStopsAtTheRecursionLimit) {
    // The reader refuses the 128th level, judged at its opening bracket.
    EXPECT_NO_THROW(parse(nested(127, '[', ']')));
    EXPECT_NO_THROW(parse(nested(127, '{', '}')));
    EXPECT_EQ(parse_error(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
    // One level more gives the same column as 128 levels, because reading stops at the first
    // bracket that is too deep and never sees the next.
    EXPECT_EQ(parse_error(nested(129, '[', ']')), "recursion limit exceeded at line 1 column 128");
    // These brackets are never closed, yet the answer is the recursion limit and not an
    // end-of-input error: the limit is met at byte 128, long before the text runs out.
    EXPECT_EQ(parse_error(std::string(200, '[')), "recursion limit exceeded at line 1 column 128");
    // The 127 permitted levels take 127 * 5 = 635 bytes, so the brace of the 128th is byte 636.
    EXPECT_EQ(parse_error(nested(128, '{', '}')), "recursion limit exceeded at line 1 column 636");
    // Siblings do not add up: depth is what counts, not the number of containers.
    std::string wide = "[" + nested(126, '[', ']');
    // The outer bracket plus 126 inner levels makes exactly 127, the deepest that is accepted.
    // With 51 such siblings the text opens 6427 containers, so a depth count that was not lowered
    // again at each closing bracket would already fail in the second sibling.
    for (int i = 0; i < 50; ++i) wide += "," + nested(126, '[', ']');
    wide += "]";
    EXPECT_NO_THROW(parse(wide));
}

TEST(JsonParse, WhiteSpaceAroundTheValueIsAccepted) {
    EXPECT_EQ(parse(" \t\r\n 5 \n").as_uint(), 5u);
    // Form feed and non-breaking space are not JSON white space.
    EXPECT_EQ(parse_error("\f5"), "expected value at line 1 column 1");
    EXPECT_EQ(parse_error("5\xC2\xA0"), "trailing characters at line 1 column 2");
}

TEST(JsonParse, NumbersKeepTheirKind) {
    EXPECT_EQ(parse("0").kind(), Value::Kind::UInt);
    EXPECT_EQ(parse("18446744073709551615").as_uint(), UINT64_MAX);
    EXPECT_EQ(parse("-1").as_int(), -1);
    EXPECT_EQ(parse("-9223372036854775808").as_int(), INT64_MIN);

    // This is 2^64, one above the largest unsigned value. An integer that fits neither 64-bit form
    // becomes a float instead of an error, at the price of exactness; the same happens one below
    // INT64_MIN.
    const Value beyond_u64 = parse("18446744073709551616");
    ASSERT_TRUE(beyond_u64.is_float());
    EXPECT_DOUBLE_EQ(beyond_u64.as_float(), 18446744073709551616.0);
    ASSERT_TRUE(parse("-9223372036854775809").is_float());

    const Value minus_zero = parse("-0");  // the reader keeps -0 as a float
    ASSERT_TRUE(minus_zero.is_float());
    EXPECT_TRUE(std::signbit(minus_zero.as_float()));

    EXPECT_EQ(parse("1.0").kind(), Value::Kind::Float);
    EXPECT_EQ(parse("1e2").as_float(), 100.0);
    EXPECT_EQ(parse("1E+2").as_float(), 100.0);
    EXPECT_EQ(parse("-2.5e-3").as_float(), -0.0025);
    EXPECT_EQ(parse("0.1").as_float(), 0.1);
    // Too small a number quietly becomes zero, whereas too large a one, such as 1e400, is an
    // error. A zero mantissa stays zero under any exponent, so the next text must not be taken for
    // an overflow.
    EXPECT_EQ(parse("1e-400").as_float(), 0.0);
    EXPECT_EQ(parse("0e999999999999").as_float(), 0.0);
    // The smallest positive double must survive as a subnormal and not be flushed to zero.
    EXPECT_GT(parse("5e-324").as_float(), 0.0);
    EXPECT_EQ(parse("1.7976931348623157e308").as_float(), 1.7976931348623157e308);
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
    EXPECT_EQ(parse(R"("a\"b\\c\/d\b\f\n\r\t")").as_string(), "a\"b\\c/d\b\f\n\r\t");
    // The last two escapes are a surrogate pair that must be joined into one code point, U+1F600,
    // written as the four bytes F0 9F 98 80. Encoding each half by itself would give six bytes of
    // invalid UTF-8.
    EXPECT_EQ(parse(R"("\u0041\u00e9\u4E2D\ud83d\ude00")").as_string(),
              "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(parse("\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"").as_string(),
              "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // The expected string is built with an explicit length because a "\0" literal would be taken
    // as an empty C string.
    EXPECT_EQ(parse(R"("\u0000")").as_string(), std::string(1, '\0'));
    // DEL is not among the control characters that JSON forbids, which end at 0x1F, so it may
    // stand unescaped.
    EXPECT_EQ(parse("\"\x7F\"").as_string(), "\x7F");
}

TEST(JsonParse, ObjectsKeepDocumentOrderDuplicatesAndPositions) {
    const Value v = parse("{\"b\": 1,\n \"a\" : [true, null],\n \"b\": \"x\"}");
    ASSERT_TRUE(v.is_object());
    const auto& m = v.members();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].key, "b");
    EXPECT_EQ(m[1].key, "a");
    EXPECT_EQ(m[2].key, "b");
    EXPECT_EQ(m[0].key_end, (Position{1, 4}));
    EXPECT_EQ(m[1].key_end, (Position{2, 5}));  // after the blank that follows the key
    // A container starts at its own opening bracket and ends at its closing one, both inclusive:
    // on the second line '[' is byte 8, null ends at byte 18 and ']' is byte 19.
    EXPECT_EQ(m[1].value.start(), (Position{2, 8}));
    EXPECT_EQ(m[1].value.end(), (Position{2, 19}));
    EXPECT_EQ(m[1].value.items()[1].end(), (Position{2, 18}));
    EXPECT_EQ(v.end(), (Position{3, 10}));
    // Parsing does not reject or merge repeated keys; all three members stay in the list. That
    // leaves it to the later reading step to decide what a duplicate means.
    EXPECT_EQ(v.find("b")->as_uint(), 1u);  // the first of a repeated key
    EXPECT_EQ(v.find("zz"), nullptr);
}

TEST(JsonParse, FromNlohmannHasNoPositionsAndUnsignedIntegers) {
    nlohmann::json j = {{"n", 5}, {"neg", -5}, {"f", 1.5}, {"s", "x"}, {"l", {1, nullptr}}};
    const Value v = from_nlohmann(j);
    EXPECT_FALSE(v.has_position());
    // The literal 5 is a signed integer inside nlohmann, yet it comes out as UInt, just as it
    // would from text. Only negative integers are kept as signed.
    EXPECT_EQ(v.find("n")->kind(), Value::Kind::UInt);
    EXPECT_EQ(v.find("neg")->as_int(), -5);
    EXPECT_EQ(v.find("f")->as_float(), 1.5);
    EXPECT_EQ(v.find("l")->items().size(), 2u);
    EXPECT_FALSE(v.find("l")->items()[0].has_position());
    // Holds although n went in signed and may come back unsigned, because nlohmann compares
    // integers by value across the two kinds.
    EXPECT_EQ(to_nlohmann(v), j);

    nlohmann::json deep = nullptr;
    // json::array is needed for the wrapping: plain braces around a single json value may copy it
    // instead of adding a level.
    for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
    // A tree built in memory never met the text parser's limit, so the conversion has to apply a
    // limit of its own; 200 levels exceed it.
    EXPECT_THROW(from_nlohmann(deep), Error);
}

}  // namespace
}  // namespace orvane::core::json
