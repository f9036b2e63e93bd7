#pragma once

// The desktop's text inserter: the road (text_input/insertion_path.hpp) is
// chosen from what the keyboard's connection sees of the focused window;
// short texts are typed through XTest with borrowed spare keycodes, others
// pasted through a CLIPBOARD owner of our own and Control+V, or, into a
// terminal or an editor whose Control+V is no paste (by its WM_CLASS),
// through CLIPBOARD and PRIMARY and Shift+Insert. Each piece keeps its own display connection; a
// piece whose display cannot be opened is opened again on the next call.
//
// Nothing goes out while the user holds a key: the shortcut held again (or
// still held as an early answer comes) has its grab take every key, so the
// text waits until the keys are up, for `keyboard.keys_up_wait` at most; a
// key other than a modifier still down then keeps it out (insert_text
// answers false, and the caller keeps the text in the history).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/linux/clipboard_x11.hpp"
#include "platform/linux/keyboard_xtest.hpp"
#include "text_input/text_input.hpp"

namespace orvane::platform::linux {

struct TextInputTiming {
    // Between owning the clipboard and the paste keys.
    std::chrono::milliseconds paste_pause{50};
    // How long, on the way out, the clipboard manager gets to take the text.
    std::chrono::milliseconds hand_over_bound{1000};
    KeyboardTiming keyboard;
    ClipboardTiming clipboard;
};

class X11TextInput final : public text_input::TextInput {
  public:
    explicit X11TextInput(TextInputTiming timing = {});
    ~X11TextInput() override;

    void remember_target() override;
    bool insert_text(std::string_view text) override;
    std::optional<network::TextContext> read_text_context() override;
    void prepare_exit() override;

    // The window the last remember_target found; 0 before any.
    unsigned long remembered_target() const { return target_.load(); }

  private:
    XTestKeyboard* keyboard();
    X11Clipboard* clipboard();
    bool paste(std::string_view text, text_input::Road road, const XTestKeyboard::Focus& focus);

    TextInputTiming timing_;
    std::atomic<unsigned long> target_{0};
    std::mutex pieces_mutex_;  // guards the two pieces while they are (re)opened
    std::unique_ptr<XTestKeyboard> keyboard_;
    std::unique_ptr<X11Clipboard> clipboard_;
};

// What the setup hook hands to AppState::build as the text inserter factory.
std::shared_ptr<text_input::TextInput> make_x11_text_input();

}  // namespace orvane::platform::linux
