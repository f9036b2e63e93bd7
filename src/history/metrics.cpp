/*
 * Computes usage figures from the history entries. For each entry, measured_text chooses the text,
 * counted_characters counts it, and estimated_seconds supplies a duration where none is stored.
 * compute_metrics adds these up and derives the saved time and the average speed from the totals.
 */
#include "history/metrics.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>

#include "core/saturate.hpp"

namespace orvane::history {
namespace {

// The Unicode property also covers spaces outside ASCII, such as the ideographic space U+3000.
bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// C0, DEL and C1 (general category Cc).
bool is_control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Calls `visit` with each code point; an ill-formed sequence arrives as U+FFFD.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        UChar32 c;
        // The macro moves `i` past at least one byte each time, even on ill-formed input, so the
        // loop ends.
        U8_NEXT_OR_FFFD(s, i, length, c);
        visit(c);
    }
}

// True for empty text, because the visitor is then never called.
bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_code_point(text, [&](UChar32 c) { blank = blank && is_white_space(c); });
    return blank;
}

}  // namespace

std::uint64_t counted_characters(std::string_view text) {
    std::uint64_t count = 0;
    for_each_code_point(text, [&](UChar32 c) {
        // "a b" followed by a line break counts as 2. U+FFFD passes both tests, so an ill-formed
        // sequence is counted too.
        if (!is_white_space(c) && !is_control(c)) ++count;
    });
    return count;
}

// The view points into `entry`, so it is valid only while that entry lives unchanged.
std::string_view measured_text(const HistoryEntry& entry) {
    return is_blank(entry.response_text) ? std::string_view(entry.transcript)
                                         : std::string_view(entry.response_text);
}

std::uint64_t estimated_seconds(std::uint64_t chars, double chars_per_minute) {
    if (chars == 0) return 0;
    // 42 characters at 84 per minute give 30 seconds. The minimum of 1 matters for rates above
    // 120, where a single character would round to 0.
    const double seconds = std::round(static_cast<double>(chars) / chars_per_minute * 60.0);
    return core::clamp_cast<std::uint64_t>(std::max(seconds, 1.0));
}

HistoryMetrics compute_metrics(const std::vector<HistoryEntry>& entries) {
    HistoryMetrics m;
    for (const HistoryEntry& entry : entries) {
        const std::uint64_t chars = counted_characters(measured_text(entry));
        // A stored duration of 0 counts as known and is not replaced by an estimate.
        const std::uint64_t seconds = entry.duration_seconds
                                          ? *entry.duration_seconds
                                          : estimated_seconds(chars, SPEECH_CHARS_PER_MINUTE);
        m.total_characters = core::saturating_add(m.total_characters, chars);
        m.total_dictation_seconds = core::saturating_add(m.total_dictation_seconds, seconds);
    }
    // Worked out from the total, so rounding happens once. With 420 characters and no stored
    // duration in a single entry, typing takes 840 seconds and speaking 300, which saves 540 at an
    // average of 84.
    const std::uint64_t typing_seconds =
        estimated_seconds(m.total_characters, TYPING_CHARS_PER_MINUTE);
    // Gives 0 when dictating took longer than typing would have; a plain unsigned subtraction
    // would wrap round.
    m.saved_seconds = core::saturating_sub(typing_seconds, m.total_dictation_seconds);
    // Avoids dividing by zero; the average then keeps its initial 0.
    if (m.total_dictation_seconds > 0) {
        const double per_minute = static_cast<double>(m.total_characters) * 60.0 /
                                  static_cast<double>(m.total_dictation_seconds);
        m.average_characters_per_minute = core::clamp_cast<std::uint64_t>(std::round(per_minute));
    }
    return m;
}

}  // namespace orvane::history
