#include "platform/linux/clipboard_text_forms.hpp"

#include <algorithm>

namespace orvane::platform::linux {

namespace {

// The forms we can read, best first. TEXT lets the owner choose the type; its
// answer is read by that type.
constexpr std::string_view kReadable[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING",
                                          "TEXT"};

}  // namespace

std::vector<std::string> text_targets_to_read(
    const std::optional<std::vector<std::string>>& offered) {
    if (!offered) return {"UTF8_STRING", "STRING"};
    std::vector<std::string> wanted;
    for (const std::string_view form : kReadable) {
        if (std::find(offered->begin(), offered->end(), form) != offered->end())
            wanted.emplace_back(form);
    }
    return wanted;
}

std::optional<TextEncoding> text_encoding_of(std::string_view type) {
    if (type == "UTF8_STRING" || type == "text/plain;charset=utf-8") return TextEncoding::Utf8;
    if (type == "STRING") return TextEncoding::Latin1;
    return std::nullopt;
}

}  // namespace orvane::platform::linux
