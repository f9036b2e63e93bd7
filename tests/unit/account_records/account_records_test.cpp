#include "records/account_records.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orvane::records {
namespace {

using core::json::read_text;
using core::json::write_compact;

const char* kUser = R"({"id":"u1","email":"a@b.c","nickname":"Ann","subscription_tier":"pro"})";

TEST(AccountRecords, LoginResponseUserMayBeMissingOrNullAndIsWrittenAsNull) {
    for (const char* text : {R"({"access_token":"a","refresh_token":"r"})",
                             R"({"access_token":"a","refresh_token":"r","user":null})"}) {
        auto r = read_text<LoginResponse>(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error();
        EXPECT_FALSE(r.value().user);
        EXPECT_EQ(write_compact(r.value()),
                  R"({"access_token":"a","refresh_token":"r","user":null})");
    }
    auto full =
        read_text<LoginResponse>(std::string(R"({"user":)") + kUser +
                                 R"(,"refresh_token":"r","access_token":"a","extra":[1,{"x":2}]})");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(write_compact(full.value()),
              std::string(R"({"access_token":"a","refresh_token":"r","user":)") + kUser + "}");
}

TEST(AccountRecords, UserInfoNicknameOptionalOthersRequired) {
    auto r = read_text<UserInfo>(R"({"id":"u1","email":"a@b.c","subscription_tier":"free"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(user_info_to_json(r.value()),
              R"({"id":"u1","email":"a@b.c","nickname":null,"subscription_tier":"free"})");
    EXPECT_EQ(user_info_to_json(read_text<UserInfo>(kUser).value()), kUser);
}

// Texts that must be refused, with the part of the reader's description that
// names the fault.
struct Refusal {
    const char* name;
    std::function<core::Result<void>(const std::string&)> read;
    const char* text;
    const char* expected;
};

template <class T>
core::Result<void> try_read(const std::string& text) {
    auto r = read_text<T>(text);
    if (r.ok()) return {};
    return core::fail(r.error());
}

TEST(AccountRecords, RefusedTextsNameTheirFault) {
    const std::string quota_tail =
        R"(,"daily_limit":1,"monthly_used":1,"monthly_limit":1,"daily_remaining":1,"monthly_remaining":1,)"
        R"("is_unlimited":false,"reset_daily_at":"d","reset_monthly_at":"m"})";
    const std::vector<std::pair<std::string, std::string>> cases_quota = {
        {R"({"tier":"t","daily_used":2147483648)" + quota_tail, "expected i32"},
        {R"({"tier":"t","daily_used":1.5)" + quota_tail, "floating point `1.5`, expected i32"},
        {R"({"tier":"t","daily_used":-2147483649)" + quota_tail, "expected i32"},
        {R"({"tier":"t","daily_used":1,"daily_used":2)" + quota_tail,
         "duplicate field `daily_used`"},
        {R"({"tier":"t")" + quota_tail, "missing field `daily_used`"},
        {R"("quota")", "expected struct QuotaInfo"},
    };
    for (const auto& [text, expected] : cases_quota) {
        auto r = try_read<QuotaInfo>(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(r.error().find(expected), std::string::npos) << text << " -> " << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
    auto min = read_text<QuotaInfo>(R"({"tier":"t","daily_used":-2147483648)" + quota_tail);
    ASSERT_TRUE(min.ok()) << min.error();
    EXPECT_EQ(min.value().daily_used, INT32_MIN);

    const Refusal others[] = {
        {"no tier", try_read<UserInfo>, R"({"id":"u","email":"e"})",
         "missing field `subscription_tier`"},
        {"nickname twice", try_read<UserInfo>,
         R"({"id":"u","email":"e","nickname":"a","nickname":null,"subscription_tier":"f"})",
         "duplicate field `nickname`"},
        {"required null", try_read<LoginResponse>, R"({"access_token":null,"refresh_token":"r"})",
         "invalid type: null, expected a string"},
        {"array of user", try_read<LoginResponse>,
         R"({"access_token":"a","refresh_token":"r","user":[]})", "struct UserInfo"},
        {"preferences number", try_read<UserPreferenceResponse>, R"({"preferred_ai_model":3})",
         "expected a string"},
        {"two objects", try_read<TokenMetadata>, R"({"user_email":"a"} {"user_email":"b"})",
         "trailing"},
        {"expires float", try_read<TokenMetadata>, R"({"expires_at":1e3})", "expected i64"},
        {"not an object", try_read<TokenMetadata>, R"(true)", "expected struct TokenMetadata"},
        {"models list", try_read<AvailableModelsResponse>, R"([])",
         "struct AvailableModelsResponse"},
    };
    for (const auto& c : others) {
        auto r = c.read(c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << " -> " << r.error();
    }
}

TEST(AccountRecords, ModelsDropUnknownKeysAndKeepListOrder) {
    auto r = read_text<AvailableModelsResponse>(
        R"({"tier":"pro","ai_providers":["b","a"],"ai_models":{"b":["m2","m1"]},"default_ai_provider":"b",)"
        R"("default_ai_model":"m2","asr_providers":["w"],"default_asr_provider":"w","features":[],"beta":true})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(
        write_compact(r.value()),
        R"({"tier":"pro","ai_providers":["b","a"],"ai_models":{"b":["m2","m1"]},"default_ai_provider":"b",)"
        R"("default_ai_model":"m2","asr_providers":["w"],"default_asr_provider":"w","features":[]})");
}

TEST(AccountRecords, PreferencesReadAbsentWriteNullUpdateLeavesOut) {
    auto r = read_text<UserPreferenceResponse>("{}");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(
        write_compact(r.value()),
        R"({"preferred_ai_provider":null,"preferred_ai_model":null,"preferred_asr_provider":null})");

    EXPECT_EQ(preference_update_body({}), "{}");
    EXPECT_EQ(preference_update_body({std::nullopt, "gpt", std::nullopt}),
              R"({"preferred_ai_model":"gpt"})");
    EXPECT_EQ(
        preference_update_body({"p", "m", "a"}),
        R"({"preferred_ai_provider":"p","preferred_ai_model":"m","preferred_asr_provider":"a"})");
    EXPECT_EQ(
        debug_string({std::nullopt, "g\"pt", std::nullopt}),
        R"(UserPreferenceUpdate { preferred_ai_provider: None, preferred_ai_model: Some("g\"pt"), preferred_asr_provider: None })");
}

TEST(AccountRecords, TokenMetadataPrettyBytesAndReading) {
    EXPECT_EQ(token_metadata_to_pretty({"a@b.c", 1700000000}),
              "{\n  \"user_email\": \"a@b.c\",\n  \"expires_at\": 1700000000\n}");
    EXPECT_EQ(token_metadata_to_pretty({}),
              "{\n  \"user_email\": null,\n  \"expires_at\": null\n}");
    EXPECT_EQ(token_metadata_to_pretty({"用户@例子.cn", -5}),
              "{\n  \"user_email\": \"用户@例子.cn\",\n  \"expires_at\": -5\n}");

    auto only_email = read_text<TokenMetadata>(" \r\n{\"user_email\":\"a\",\"other\":{}}\t\n");
    ASSERT_TRUE(only_email.ok()) << only_email.error();
    EXPECT_EQ(only_email.value(), (TokenMetadata{"a", std::nullopt}));
    auto nulls = read_text<TokenMetadata>(R"({"user_email":null,"expires_at":null})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(nulls.value(), TokenMetadata{});
}

}  // namespace
}  // namespace orvane::records
