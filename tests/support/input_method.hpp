#pragma once

// An input method daemon of the test's own, on the session's display and
// bus, with a Chinese input method: fcitx5 with pinyin, or ibus with
// libpinyin. Started and stopped by PID; while it lives, windows started
// by the test use it (GTK_IM_MODULE, QT_IM_MODULE and XMODIFIERS are set in
// the test's environment and taken back at the end).

#include <memory>
#include <string>

#include "support/spawned_program.hpp"

namespace orvane::testing {

class InputMethod {
  public:
    enum class Kind { Fcitx5, Ibus };
    // Starts the daemon and waits until its X11 server and its bus are up.
    explicit InputMethod(Kind kind);
    ~InputMethod();
    InputMethod(const InputMethod&) = delete;
    InputMethod& operator=(const InputMethod&) = delete;

    // Switches the Chinese input method on for the focused window (started
    // after this object) and waits until the daemon says it is on.
    void switch_on();
    const char* name() const { return kind_ == Kind::Fcitx5 ? "fcitx5" : "ibus"; }

  private:
    Kind kind_;
    std::unique_ptr<SpawnedProgram> daemon_;
};

}  // namespace orvane::testing
