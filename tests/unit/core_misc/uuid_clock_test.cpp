/*
 * Draws 2000 identifiers to check their format and uniqueness, and reads the unsigned and signed
 * Unix clocks together to check that they agree.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/clock.hpp"
#include "core/uuid.hpp"

namespace {

TEST(Uuid, Version4LowerCaseHyphenated) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        const auto id = orvane::core::uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        variants.insert(id[19]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(variants.size(), 4u);  // 8, 9, a and b all occur: only the top two bits are fixed
}

TEST(Clock, UnixSeconds) {
    const auto now = orvane::core::unix_now_secs();
    const auto signed_now = orvane::core::unix_now_secs_signed();
    EXPECT_GT(now, 1'700'000'000u);
    // The clocks are read one after the other, so a second may tick over in between; a difference
    // of 1 either way is accepted.
    EXPECT_LE(static_cast<std::int64_t>(now) - signed_now, 1);
    EXPECT_GE(static_cast<std::int64_t>(now) - signed_now, -1);
}

}  // namespace
