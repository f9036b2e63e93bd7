/*
 * Counts remember_target calls and stores inserted texts under one mutex, so a test can read them
 * while another thread makes the calls.
 */
#include "platform/headless/text_input_recording.hpp"

namespace orvane::platform::headless {

void RecordingTextInput::remember_target() {
    std::lock_guard lock(mutex_);
    ++remember_calls_;
}

bool RecordingTextInput::insert_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    inserted_.emplace_back(text);
    // Empty text succeeds even when the scripted answer is false, and it is recorded too.
    return text.empty() || answer_;
}

// Reports no context and leaves no record.
std::optional<network::TextContext> RecordingTextInput::read_text_context() { return std::nullopt; }

void RecordingTextInput::set_insert_answer(bool answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<std::string> RecordingTextInput::inserted() const {
    std::lock_guard lock(mutex_);
    return inserted_;
}

int RecordingTextInput::remember_calls() const {
    std::lock_guard lock(mutex_);
    return remember_calls_;
}

}  // namespace orvane::platform::headless
