/*
 * Rewrites an error text by running it through an ordered table of substring rules, then checks
 * what is left for length and stack traces. Matching ignores letter case, and each rule sees the
 * result of the earlier ones.
 */
#include "api_client/sanitize_error.hpp"

#include <array>

#include "core/unicode.hpp"

namespace orvane::api_client {
namespace {

// `Partial` replaces just the matched pieces, while `Whole` drops the entire text in favour of the
// replacement.
enum class Kind { Partial, Whole };

struct Rule {
    std::string_view pattern;
    std::string_view replacement;
    Kind kind;
};

// Applied in this order, each to the text left by the rules before it.
constexpr std::array<Rule, 15> kRules{{
    {"/Users/", "<path>", Kind::Partial},
    {"/home/", "<path>", Kind::Partial},
    {"/var/", "<path>", Kind::Partial},
    {"C:\\Users\\", "<path>", Kind::Partial},
    {"C:\\Program Files\\", "<path>", Kind::Partial},
    {"password", "<credential>", Kind::Whole},
    {"token", "<credential>", Kind::Whole},
    {"secret", "<credential>", Kind::Whole},
    {"api_key", "<credential>", Kind::Whole},
    {"apikey", "<credential>", Kind::Whole},
    {"SQLException", "<db-error>", Kind::Whole},
    {"DatabaseError", "<db-error>", Kind::Whole},
    {"connection refused", "连接失败", Kind::Partial},
    {"timed out", "连接超时", Kind::Partial},
    {"certificate", "SSL错误", Kind::Partial},
}};

// Bytes, not characters: 67 Chinese characters of three bytes each already exceed it.
constexpr std::size_t kLongestKept = 200;
constexpr std::string_view kFallback = "服务器错误，请稍后重试";

// Searches the original text only, so a replacement is never scanned again. `from` must not be
// empty, or the position would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string sanitize_error_message(std::string_view error) {
    std::string text(error);
    for (const Rule& rule : kRules) {
        const std::string lowered = core::unicode::to_lower(text);
        if (lowered.find(core::unicode::to_lower(rule.pattern)) == std::string::npos) continue;
        // "request timed out" keeps its first word, "Request Timed Out" becomes just the
        // replacement, and "invalid token" is dropped whole.
        if (rule.kind == Kind::Whole) {
            text = std::string(rule.replacement);
        } else if (text.find(rule.pattern) != std::string::npos) {
            text = replace_all(text, rule.pattern, rule.replacement);
        } else {
            // Only another letter case matches: nothing of the text is kept.
            text = std::string(rule.replacement);
        }
    }
    // Lower-cased afresh because the rules may have changed the text.
    const std::string lowered = core::unicode::to_lower(text);
    if (text.size() > kLongestKept || lowered.find("stack trace") != std::string::npos ||
        lowered.find("backtrace") != std::string::npos) {
        return std::string(kFallback);
    }
    return text;
}

}  // namespace orvane::api_client
