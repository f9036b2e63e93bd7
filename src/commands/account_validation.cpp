/*
 * Checks typed credentials against rules in a fixed order and returns the message of the first one
 * broken; no value means the input passed.
 */
#include "commands/account_validation.hpp"

#include "core/unicode.hpp"

namespace orvane::commands::auth {

namespace {

constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMinPasswordBytes = 8;
constexpr std::size_t kMaxPasswordBytes = 128;

// Takes code points, not bytes: in UTF-8 the bytes 0x80 to 0x9F also occur inside ordinary
// letters, which would then be refused.
bool refused_in_email(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'<' || c == U'>';
}

}  // namespace

std::optional<std::string> validate_email(std::string_view email) {
    const std::string trimmed = core::unicode::trim(email);
    if (trimmed.empty()) return "邮箱不能为空";
    if (trimmed.size() > kMaxEmailBytes) return "邮箱长度不能超过254字符";
    if (trimmed.find('@') == std::string::npos || trimmed.find('.') == std::string::npos) {
        return "邮箱格式无效";
    }
    for (const char32_t c : core::unicode::to_u32(trimmed)) {
        if (refused_in_email(c)) return "邮箱包含无效字符";
    }
    return std::nullopt;
}

std::optional<std::string> validate_password(std::string_view password) {
    if (password.empty()) return "密码不能为空";
    // Both bounds are inclusive: 8 and 128 bytes pass, 7 and 129 do not.
    if (password.size() < kMinPasswordBytes) return "密码至少需要8个字符";
    if (password.size() > kMaxPasswordBytes) return "密码长度不能超过128字符";
    return std::nullopt;
}

}  // namespace orvane::commands::auth
