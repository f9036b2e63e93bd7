#include "records/account_records.hpp"

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/escape.hpp"

namespace orvane::core::json {
namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    if (!v) return nullptr;
    return *v;
}

nlohmann::ordered_json string_list(const std::vector<std::string>& items) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& s : items) out.push_back(s);
    return out;
}

}  // namespace

records::UserInfo Codec<records::UserInfo>::read(const Value& v) {
    records::UserInfo r;
    read_struct(v, "UserInfo",
                {
                    required("id", r.id),
                    required("email", r.email),
                    optional("nickname", r.nickname),
                    required("subscription_tier", r.subscription_tier),
                });
    return r;
}

nlohmann::ordered_json Codec<records::UserInfo>::write(const records::UserInfo& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = r.id;
    j["email"] = r.email;
    j["nickname"] = or_null(r.nickname);
    j["subscription_tier"] = r.subscription_tier;
    return j;
}

records::LoginResponse Codec<records::LoginResponse>::read(const Value& v) {
    records::LoginResponse r;
    read_struct(v, "LoginResponse",
                {
                    required("access_token", r.access_token),
                    required("refresh_token", r.refresh_token),
                    optional("user", r.user),
                });
    return r;
}

nlohmann::ordered_json Codec<records::LoginResponse>::write(const records::LoginResponse& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["access_token"] = r.access_token;
    j["refresh_token"] = r.refresh_token;
    j["user"] = r.user ? Codec<records::UserInfo>::write(*r.user) : nlohmann::ordered_json(nullptr);
    return j;
}

records::QuotaInfo Codec<records::QuotaInfo>::read(const Value& v) {
    records::QuotaInfo r;
    read_struct(v, "QuotaInfo",
                {
                    required("tier", r.tier),
                    required("daily_used", r.daily_used),
                    required("daily_limit", r.daily_limit),
                    required("monthly_used", r.monthly_used),
                    required("monthly_limit", r.monthly_limit),
                    required("daily_remaining", r.daily_remaining),
                    required("monthly_remaining", r.monthly_remaining),
                    required("is_unlimited", r.is_unlimited),
                    required("reset_daily_at", r.reset_daily_at),
                    required("reset_monthly_at", r.reset_monthly_at),
                });
    return r;
}

nlohmann::ordered_json Codec<records::QuotaInfo>::write(const records::QuotaInfo& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["tier"] = r.tier;
    j["daily_used"] = r.daily_used;
    j["daily_limit"] = r.daily_limit;
    j["monthly_used"] = r.monthly_used;
    j["monthly_limit"] = r.monthly_limit;
    j["daily_remaining"] = r.daily_remaining;
    j["monthly_remaining"] = r.monthly_remaining;
    j["is_unlimited"] = r.is_unlimited;
    j["reset_daily_at"] = r.reset_daily_at;
    j["reset_monthly_at"] = r.reset_monthly_at;
    return j;
}

records::AvailableModelsResponse Codec<records::AvailableModelsResponse>::read(const Value& v) {
    records::AvailableModelsResponse r;
    read_struct(v, "AvailableModelsResponse",
                {
                    required("tier", r.tier),
                    required("ai_providers", r.ai_providers),
                    required("ai_models", r.ai_models),
                    required("default_ai_provider", r.default_ai_provider),
                    required("default_ai_model", r.default_ai_model),
                    required("asr_providers", r.asr_providers),
                    required("default_asr_provider", r.default_asr_provider),
                    required("features", r.features),
                });
    return r;
}

nlohmann::ordered_json Codec<records::AvailableModelsResponse>::write(
    const records::AvailableModelsResponse& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["tier"] = r.tier;
    j["ai_providers"] = string_list(r.ai_providers);
    auto models = nlohmann::ordered_json::object();
    for (const auto& [provider, names] : r.ai_models) models[provider] = string_list(names);
    j["ai_models"] = std::move(models);
    j["default_ai_provider"] = r.default_ai_provider;
    j["default_ai_model"] = r.default_ai_model;
    j["asr_providers"] = string_list(r.asr_providers);
    j["default_asr_provider"] = r.default_asr_provider;
    j["features"] = string_list(r.features);
    return j;
}

records::UserPreferenceResponse Codec<records::UserPreferenceResponse>::read(const Value& v) {
    records::UserPreferenceResponse r;
    read_struct(v, "UserPreferenceResponse",
                {
                    optional("preferred_ai_provider", r.preferred_ai_provider),
                    optional("preferred_ai_model", r.preferred_ai_model),
                    optional("preferred_asr_provider", r.preferred_asr_provider),
                });
    return r;
}

nlohmann::ordered_json Codec<records::UserPreferenceResponse>::write(
    const records::UserPreferenceResponse& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["preferred_ai_provider"] = or_null(r.preferred_ai_provider);
    j["preferred_ai_model"] = or_null(r.preferred_ai_model);
    j["preferred_asr_provider"] = or_null(r.preferred_asr_provider);
    return j;
}

nlohmann::ordered_json Codec<records::UserPreferenceUpdate>::write(
    const records::UserPreferenceUpdate& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (r.preferred_ai_provider) j["preferred_ai_provider"] = *r.preferred_ai_provider;
    if (r.preferred_ai_model) j["preferred_ai_model"] = *r.preferred_ai_model;
    if (r.preferred_asr_provider) j["preferred_asr_provider"] = *r.preferred_asr_provider;
    return j;
}

records::TokenMetadata Codec<records::TokenMetadata>::read(const Value& v) {
    records::TokenMetadata r;
    read_struct(v, "TokenMetadata",
                {
                    optional("user_email", r.user_email),
                    optional("expires_at", r.expires_at),
                });
    return r;
}

nlohmann::ordered_json Codec<records::TokenMetadata>::write(const records::TokenMetadata& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["user_email"] = or_null(r.user_email);
    j["expires_at"] = or_null(r.expires_at);
    return j;
}

}  // namespace orvane::core::json

namespace orvane::records {

std::string user_info_to_json(const UserInfo& info) {
    return core::json::to_compact(core::json::Codec<UserInfo>::write(info));
}

std::string preference_update_body(const UserPreferenceUpdate& update) {
    return core::json::to_compact(core::json::Codec<UserPreferenceUpdate>::write(update));
}

std::string token_metadata_to_pretty(const TokenMetadata& metadata) {
    return core::json::to_pretty(core::json::Codec<TokenMetadata>::write(metadata));
}

std::string debug_string(const UserPreferenceUpdate& update) {
    using core::text::debug_optional;
    return "UserPreferenceUpdate { preferred_ai_provider: " + debug_optional(update.preferred_ai_provider) +
           ", preferred_ai_model: " + debug_optional(update.preferred_ai_model) +
           ", preferred_asr_provider: " + debug_optional(update.preferred_asr_provider) + " }";
}

}  // namespace orvane::records
