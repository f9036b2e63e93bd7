#include "commands/account_validation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::commands::auth {
namespace {

constexpr const char* kFormat = "邮箱格式无效";
constexpr const char* kInvalidChar = "邮箱包含无效字符";
constexpr const char* kTooLong = "邮箱长度不能超过254字符";
constexpr const char* kEmpty = "邮箱不能为空";

struct Case {
    std::string input;
    std::optional<std::string> expected;
};

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// An address of exactly `bytes` bytes: a run of "a" and then "@b.c".
std::string address_of_bytes(std::size_t bytes) { return std::string(bytes - 4, 'a') + "@b.c"; }

TEST(ValidateEmail, UnicodeWhiteSpaceIsTrimmedAtTheEndsOnly) {
    std::vector<Case> cases = {
        {"a@b.c", std::nullopt},
        {"  a@b.c  ", std::nullopt},
        {"\ta@b.c\n", std::nullopt},
        {"a\t@b.c", kInvalidChar},
        {"a@b\n.c", kInvalidChar},
        // NEL is white space at the ends and a C1 control inside.
        {"\u0085a@b.c\u0085", std::nullopt},
        {"a\u0085@b.c", kInvalidChar},
        // No-break and ideographic spaces: trimmed at the ends, allowed inside.
        {"\u00a0a@b.c\u00a0", std::nullopt},
        {"a\u00a0b@c.d", std::nullopt},
        {"\u3000a@b.c\u3000", std::nullopt},
        {"a\u3000b@c.d", std::nullopt},
        {"", kEmpty},
        {" \u3000\u00a0\u2003 ", kEmpty},
    };
    // En quad to hair space.
    for (char32_t c = 0x2000; c <= 0x200A; ++c) {
        const std::string space = {char(0xE2), char(0x80), char(0x80 + (c - 0x2000))};
        cases.push_back({space + "a@b.c" + space, std::nullopt});
        cases.push_back({"a" + space + "b@c.d", std::nullopt});
        cases.push_back({space, kEmpty});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(validate_email(c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(ValidateEmail, RulesInTheirOrder) {
    const Case cases[] = {
        {address_of_bytes(254), std::nullopt},
        // Length is counted after trimming.
        {"  " + address_of_bytes(254) + "\u3000", std::nullopt},
        {address_of_bytes(255), kTooLong},
        // 85 three-byte characters are 255 bytes: the length rule comes before the format.
        {repeat("中", 85), kTooLong},
        {repeat("中", 84), kFormat},
        {"abc@def", kFormat},
        {"abc.def", kFormat},
        {"a<b", kFormat},
        // A dot before the @ and nothing after it, or just "@.": the format rule is met.
        {"a.b@", std::nullopt},
        {"@.", std::nullopt},
        {"a<b@c.d", kInvalidChar},
        {"a>b@c.d", kInvalidChar},
        {"a\"b@c.d", kInvalidChar},
        {"a\x7f"
         "b@c.d",
         kInvalidChar},
        {"a\u009fb@c.d", kInvalidChar},
        {std::string("a\0b@c.d", 7), kInvalidChar},
        {"a'b@c.d", std::nullopt},
        {"名字@例子.中国", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_email(c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(ValidatePassword, CountsBytesAndIsNeverTrimmed) {
    const Case cases[] = {
        {"", "密码不能为空"},
        {"1234567", "密码至少需要8个字符"},
        {"12345678", std::nullopt},
        {std::string(128, 'x'), std::nullopt},
        {std::string(129, 'x'), "密码长度不能超过128字符"},
        // Three characters, nine bytes.
        {"密码好", std::nullopt},
        // 43 characters, 129 bytes.
        {repeat("密", 43), "密码长度不能超过128字符"},
        {"        ", std::nullopt},
        {" 123456 ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_password(c.input), c.expected) << '"' << c.input << '"';
    }
}

}  // namespace
}  // namespace orvane::commands::auth
