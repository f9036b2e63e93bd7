#pragma once

// Records of the account side: what the REST API answers and takes, what the
// commands hand to the user interface, and what the token store keeps in
// token_metadata.json. Each has a strict reader (Codec::read) and a writer in
// field order (Codec::write).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace orvane::records {

struct UserInfo {
    std::string id;
    std::string email;
    std::optional<std::string> nickname;
    std::string subscription_tier;
    bool operator==(const UserInfo&) const = default;
};

// Answer of login, registration and token refresh. `user` may be missing.
struct LoginResponse {
    std::string access_token;
    std::string refresh_token;
    std::optional<UserInfo> user;
    bool operator==(const LoginResponse&) const = default;
};

struct QuotaInfo {
    std::string tier;
    std::int32_t daily_used = 0;
    std::int32_t daily_limit = 0;
    std::int32_t monthly_used = 0;
    std::int32_t monthly_limit = 0;
    std::int32_t daily_remaining = 0;
    std::int32_t monthly_remaining = 0;
    bool is_unlimited = false;
    std::string reset_daily_at;
    std::string reset_monthly_at;
    bool operator==(const QuotaInfo&) const = default;
};

struct AvailableModelsResponse {
    std::string tier;
    std::vector<std::string> ai_providers;
    // Provider name -> its model names. The order of the providers carries no
    // meaning; the model lists keep theirs.
    std::map<std::string, std::vector<std::string>> ai_models;
    std::string default_ai_provider;
    std::string default_ai_model;
    std::vector<std::string> asr_providers;
    std::string default_asr_provider;
    std::vector<std::string> features;
    bool operator==(const AvailableModelsResponse&) const = default;
};

struct UserPreferenceResponse {
    std::optional<std::string> preferred_ai_provider;
    std::optional<std::string> preferred_ai_model;
    std::optional<std::string> preferred_asr_provider;
    bool operator==(const UserPreferenceResponse&) const = default;
};

// Body of the preference update; written only, and without the members that
// hold no value.
struct UserPreferenceUpdate {
    std::optional<std::string> preferred_ai_provider;
    std::optional<std::string> preferred_ai_model;
    std::optional<std::string> preferred_asr_provider;
    bool operator==(const UserPreferenceUpdate&) const = default;
};

// Content of token_metadata.json.
struct TokenMetadata {
    std::optional<std::string> user_email;
    std::optional<std::int64_t> expires_at;
    bool operator==(const TokenMetadata&) const = default;
};

// Compact JSON bytes of a profile, the answer of the profile command.
std::string user_info_to_json(const UserInfo& info);

// The update body: compact, absent members left out ("{}" when none is set).
std::string preference_update_body(const UserPreferenceUpdate& update);

// The pretty form of token_metadata.json (two-space indent, no final newline).
std::string token_metadata_to_pretty(const TokenMetadata& metadata);

// The diagnostic form used in log lines:
// `UserPreferenceUpdate { preferred_ai_provider: Some("x"), ... }`, each value
// as core::text::debug_optional writes it.
std::string debug_string(const UserPreferenceUpdate& update);

}  // namespace orvane::records

namespace orvane::core::json {

template <>
struct Codec<records::UserInfo> {
    static records::UserInfo read(const Value& v);
    static nlohmann::ordered_json write(const records::UserInfo& r);
};
template <>
struct Codec<records::LoginResponse> {
    static records::LoginResponse read(const Value& v);
    static nlohmann::ordered_json write(const records::LoginResponse& r);
};
template <>
struct Codec<records::QuotaInfo> {
    static records::QuotaInfo read(const Value& v);
    static nlohmann::ordered_json write(const records::QuotaInfo& r);
};
template <>
struct Codec<records::AvailableModelsResponse> {
    static records::AvailableModelsResponse read(const Value& v);
    static nlohmann::ordered_json write(const records::AvailableModelsResponse& r);
};
template <>
struct Codec<records::UserPreferenceResponse> {
    static records::UserPreferenceResponse read(const Value& v);
    static nlohmann::ordered_json write(const records::UserPreferenceResponse& r);
};
template <>
struct Codec<records::UserPreferenceUpdate> {
    static nlohmann::ordered_json write(const records::UserPreferenceUpdate& r);
};
template <>
struct Codec<records::TokenMetadata> {
    static records::TokenMetadata read(const Value& v);
    static nlohmann::ordered_json write(const records::TokenMetadata& r);
};

}  // namespace orvane::core::json
