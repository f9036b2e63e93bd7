/*
 * Maps the account records to and from JSON. Each record has one compile-time table that ties a
 * JSON key to a struct member, and the Codec functions only forward to it, so reading and writing
 * share the same keys. The text helpers at the end run a Codec's write and then format the result,
 * except debug_string, which builds its text by hand.
 */
#include "records/account_records.hpp"

#include "core/json/reader.hpp"
#include "core/json/record_table.hpp"
#include "core/json/writer.hpp"
#include "core/text/escape.hpp"

namespace orvane::core::json {

using namespace records;

namespace {

// The tables are constexpr, so they exist before any run-time initialisation and need no locking.
// A member added to the struct is neither read nor written until it has a row here; rows stand in
// the struct's field order, the order promised for written output.
constexpr auto user_info = record<UserInfo, "UserInfo">({
    required<&UserInfo::id>("id"),
    required<&UserInfo::email>("email"),
    optional<&UserInfo::nickname>("nickname"),
    required<&UserInfo::subscription_tier>("subscription_tier"),
});

// `user` is the one optional row, as an answer may carry tokens alone. The written form holds both
// tokens as plain strings, so it does not belong in a log line.
constexpr auto login_response = record<LoginResponse, "LoginResponse">({
    required<&LoginResponse::access_token>("access_token"),
    required<&LoginResponse::refresh_token>("refresh_token"),
    optional<&LoginResponse::user>("user"),
});

// With each row required, the zeros in the struct's initialisers do not stand in for a missing
// key. The remaining amounts are taken as delivered, not worked out from limit and use.
constexpr auto quota_info = record<QuotaInfo, "QuotaInfo">({
    required<&QuotaInfo::tier>("tier"),
    required<&QuotaInfo::daily_used>("daily_used"),
    required<&QuotaInfo::daily_limit>("daily_limit"),
    required<&QuotaInfo::monthly_used>("monthly_used"),
    required<&QuotaInfo::monthly_limit>("monthly_limit"),
    required<&QuotaInfo::daily_remaining>("daily_remaining"),
    required<&QuotaInfo::monthly_remaining>("monthly_remaining"),
    required<&QuotaInfo::is_unlimited>("is_unlimited"),
    required<&QuotaInfo::reset_daily_at>("reset_daily_at"),
    required<&QuotaInfo::reset_monthly_at>("reset_monthly_at"),
});

// The rows do not tie the defaults to the lists: code that looks up default_ai_model in ai_models
// must be ready not to find it.
constexpr auto available_models = record<AvailableModelsResponse, "AvailableModelsResponse">({
    required<&AvailableModelsResponse::tier>("tier"),
    required<&AvailableModelsResponse::ai_providers>("ai_providers"),
    required<&AvailableModelsResponse::ai_models>("ai_models"),
    required<&AvailableModelsResponse::default_ai_provider>("default_ai_provider"),
    required<&AvailableModelsResponse::default_ai_model>("default_ai_model"),
    required<&AvailableModelsResponse::asr_providers>("asr_providers"),
    required<&AvailableModelsResponse::default_asr_provider>("default_asr_provider"),
    required<&AvailableModelsResponse::features>("features"),
});

// Has the same keys as preference_update but its own table, because only the update asks for
// absent members to be omitted. A renamed key has to be changed in both.
constexpr auto preference_response = record<UserPreferenceResponse, "UserPreferenceResponse">({
    optional<&UserPreferenceResponse::preferred_ai_provider>("preferred_ai_provider"),
    optional<&UserPreferenceResponse::preferred_ai_model>("preferred_ai_model"),
    optional<&UserPreferenceResponse::preferred_asr_provider>("preferred_asr_provider"),
});

// Written only; a member without a value is left out of the body.
constexpr auto preference_update = record<UserPreferenceUpdate, "UserPreferenceUpdate">({
    optional<&UserPreferenceUpdate::preferred_ai_provider>("preferred_ai_provider")
        .omitted_when_absent(),
    optional<&UserPreferenceUpdate::preferred_ai_model>("preferred_ai_model").omitted_when_absent(),
    optional<&UserPreferenceUpdate::preferred_asr_provider>("preferred_asr_provider")
        .omitted_when_absent(),
});

// Both rows are optional, so callers must test each value before use.
constexpr auto token_metadata = record<TokenMetadata, "TokenMetadata">({
    optional<&TokenMetadata::user_email>("user_email"),
    optional<&TokenMetadata::expires_at>("expires_at"),
});

}  // namespace

UserInfo Codec<UserInfo>::read(const Value& v) { return user_info.read(v); }

nlohmann::ordered_json Codec<UserInfo>::write(const UserInfo& r) { return user_info.write(r); }

LoginResponse Codec<LoginResponse>::read(const Value& v) { return login_response.read(v); }

nlohmann::ordered_json Codec<LoginResponse>::write(const LoginResponse& r) {
    return login_response.write(r);
}

QuotaInfo Codec<QuotaInfo>::read(const Value& v) { return quota_info.read(v); }

nlohmann::ordered_json Codec<QuotaInfo>::write(const QuotaInfo& r) { return quota_info.write(r); }

AvailableModelsResponse Codec<AvailableModelsResponse>::read(const Value& v) {
    return available_models.read(v);
}

nlohmann::ordered_json Codec<AvailableModelsResponse>::write(const AvailableModelsResponse& r) {
    return available_models.write(r);
}

UserPreferenceResponse Codec<UserPreferenceResponse>::read(const Value& v) {
    return preference_response.read(v);
}

nlohmann::ordered_json Codec<UserPreferenceResponse>::write(const UserPreferenceResponse& r) {
    return preference_response.write(r);
}

// There is no matching read: this record only travels outwards, and code that tries to parse one
// does not compile.
nlohmann::ordered_json Codec<UserPreferenceUpdate>::write(const UserPreferenceUpdate& r) {
    return preference_update.write(r);
}

TokenMetadata Codec<TokenMetadata>::read(const Value& v) { return token_metadata.read(v); }

nlohmann::ordered_json Codec<TokenMetadata>::write(const TokenMetadata& r) {
    return token_metadata.write(r);
}

}  // namespace orvane::core::json

namespace orvane::records {

std::string user_info_to_json(const UserInfo& info) {
    return core::json::to_compact(core::json::Codec<UserInfo>::write(info));
}

// With only preferred_ai_model set to "m" the body is {"preferred_ai_model":"m"}. An empty member
// therefore says nothing about that preference; it does not ask for it to be cleared.
std::string preference_update_body(const UserPreferenceUpdate& update) {
    return core::json::to_compact(core::json::Codec<UserPreferenceUpdate>::write(update));
}

std::string token_metadata_to_pretty(const TokenMetadata& metadata) {
    return core::json::to_pretty(core::json::Codec<TokenMetadata>::write(metadata));
}

// Unlike the body, this names all three members even when they are empty. The names are spelled
// out here rather than taken from the table, so a new member must be added by hand.
std::string debug_string(const UserPreferenceUpdate& update) {
    using core::text::debug_optional;
    return "UserPreferenceUpdate { preferred_ai_provider: " +
           debug_optional(update.preferred_ai_provider) +
           ", preferred_ai_model: " + debug_optional(update.preferred_ai_model) +
           ", preferred_asr_provider: " + debug_optional(update.preferred_asr_provider) + " }";
}

}  // namespace orvane::records
