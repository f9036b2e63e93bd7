#pragma once

// A text inserter for tests of its callers: it records every call and answers
// what the test scripted, touching no desktop.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "text_input/text_input.hpp"

namespace orvane::platform::headless {

class RecordingTextInput final : public text_input::TextInput {
  public:
    void remember_target() override;
    bool insert_text(std::string_view text) override;
    std::optional<network::TextContext> read_text_context() override;

    // insert_text answers this for non-empty texts (true by default).
    void set_insert_answer(bool answer);
    // Every text passed to insert_text, in order.
    std::vector<std::string> inserted() const;
    int remember_calls() const;

  private:
    mutable std::mutex mutex_;
    bool answer_ = true;
    std::vector<std::string> inserted_;
    int remember_calls_ = 0;
};

}  // namespace orvane::platform::headless
