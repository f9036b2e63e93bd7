/*
 * Parses a content security policy into directives, completes it for one serve of a page and
 * writes it back as header text. complete_content_policy works on a copy of the configured policy
 * but rewrites the page itself, so each serve has to start from a page that still holds its
 * placeholders. The same numbers go into the page and the header, which is what lets the browser
 * match them.
 */
#include "platform/content_policy.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orvane::platform {
namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
            ++end;
        // Blanks at the end of the text leave an empty word here, which must not become a source.
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Answers the first directive of that name, as a pointer into the policy's vector; adding or
// removing directives would make it invalid.
PolicyDirective* find(ContentPolicy& policy, std::string_view name) {
    for (auto& d : policy) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

// Replaces each placeholder in the page by its own number; answers the numbers.
std::vector<std::uint64_t> replace_placeholders(std::string& page, std::string_view placeholder,
                                                const NonceSource& nonce) {
    std::vector<std::uint64_t> numbers;
    std::size_t at = 0;
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        const std::uint64_t n = nonce();
        const std::string text = std::to_string(n);
        page.replace(at, placeholder.size(), text);
        // Steps over the digits just written, so the search goes on in the text that has not been
        // looked at yet.
        at += text.size();
        numbers.push_back(n);
    }
    return numbers;
}

void ensure_self(PolicyDirective& directive) {
    if (std::find(directive.sources.begin(), directive.sources.end(), "'self'") ==
        directive.sources.end()) {
        // Compared and inserted with its single quotes, which are part of the keyword in a policy.
        directive.sources.insert(directive.sources.begin(), "'self'");
    }
}

}  // namespace

ContentPolicy parse_content_policy(std::string_view text) {
    ContentPolicy policy;
    std::size_t at = 0;
    // A text ending in ";" gives one last empty piece, which is skipped. The loop ends because the
    // final piece sets at to one past the size: for "a b", end is 3 and at becomes 4.
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        auto parts = words(text.substr(at, end - at));
        if (!parts.empty()) {
            PolicyDirective d;
            d.name = std::move(parts.front());
            d.sources.assign(std::make_move_iterator(parts.begin() + 1),
                             std::make_move_iterator(parts.end()));
            policy.push_back(std::move(d));
        }
        at = end + 1;
    }
    return policy;
}

std::string serialize_content_policy(const ContentPolicy& policy) {
    std::string out;
    for (const auto& d : policy) {
        // The space goes before each directive but the first, so the result has no blank at its
        // end.
        if (!out.empty()) out += ' ';
        out += d.name;
        for (const auto& s : d.sources) out += ' ' + s;
        out += ';';
    }
    return out;
}

std::uint64_t os_random_nonce() {
    std::uint64_t n = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&n);
    std::size_t got = 0;
    while (got < sizeof n) {
        // getrandom may be interrupted by a signal or deliver fewer bytes than asked for; the loop
        // asks again for just the remainder until all eight are filled.
        const ssize_t r = ::getrandom(bytes + got, sizeof n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the random source failed");
        }
        got += static_cast<std::size_t>(r);
    }
    return n;
}

std::string complete_content_policy(const ContentPolicy& configured, std::string& page,
                                    const std::vector<std::string_view>& script_hashes,
                                    const NonceSource& nonce) {
    ContentPolicy policy = configured;
    // The placeholders are replaced only when the directive exists. Without script-src the page
    // keeps its script placeholders and the hashes go unused; the style part below follows the
    // same rule.
    if (auto* script = find(policy, "script-src")) {
        const auto numbers = replace_placeholders(page, script_nonce_placeholder, nonce);
        if (!numbers.empty() || !script_hashes.empty()) ensure_self(*script);
        // Written in decimal, exactly as replace_placeholders wrote the number into the page; the
        // two forms must stay the same.
        for (const auto n : numbers) script->sources.push_back("'nonce-" + std::to_string(n) + "'");
        for (const auto h : script_hashes) script->sources.emplace_back(h);
    }
    if (auto* style = find(policy, "style-src")) {
        const auto numbers = replace_placeholders(page, style_nonce_placeholder, nonce);
        if (!numbers.empty()) ensure_self(*style);
        for (const auto n : numbers) style->sources.push_back("'nonce-" + std::to_string(n) + "'");
    }
    return serialize_content_policy(policy);
}

}  // namespace orvane::platform
