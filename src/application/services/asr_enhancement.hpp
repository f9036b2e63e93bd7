#pragma once

#include <optional>

#include "network/recording_context_records.hpp"

namespace orvane::power_mode {
class PowerModeStorage;
struct SpaceVocabulary;
}  // namespace orvane::power_mode

namespace orvane::application::services {

// The recognition and rewriting hints of one recording: the active power
// mode's hints (looked up afresh, so an edit counts at the next recording)
// joined with the vocabulary context. None when neither gives anything.
std::optional<network::AsrEnhancementContext> build_asr_enhancement(
    const power_mode::PowerModeStorage& power_modes,
    const std::optional<network::VocabularyContext>& vocabulary);

// The context's names and terms followed by the mode's; the maps joined with
// the mode's entries winning on equal keys.
network::VocabularyContext merge_vocabulary(
    const std::optional<network::VocabularyContext>& context,
    const power_mode::SpaceVocabulary& mode);

}  // namespace orvane::application::services
