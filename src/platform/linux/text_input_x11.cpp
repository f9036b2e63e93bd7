#include "platform/linux/text_input_x11.hpp"

#include <string>
#include <thread>

#include "core/unicode.hpp"
#include "text_input/insertion_path.hpp"

namespace orvane::platform::linux {

X11TextInput::X11TextInput(TextInputTiming timing) : timing_(timing) {
    std::lock_guard lock(pieces_mutex_);
    keyboard_ = XTestKeyboard::open(timing_.keyboard);
    clipboard_ = X11Clipboard::open(timing_.clipboard);
}

X11TextInput::~X11TextInput() = default;

XTestKeyboard* X11TextInput::keyboard() {
    std::lock_guard lock(pieces_mutex_);
    if (!keyboard_) keyboard_ = XTestKeyboard::open(timing_.keyboard);
    return keyboard_.get();
}

X11Clipboard* X11TextInput::clipboard() {
    std::lock_guard lock(pieces_mutex_);
    if (!clipboard_) clipboard_ = X11Clipboard::open(timing_.clipboard);
    return clipboard_.get();
}

void X11TextInput::remember_target() {
    XTestKeyboard* keys = keyboard();
    if (!keys) return;
    // No window (focus on the root, say) keeps the one remembered before.
    if (const unsigned long window = keys->focused_window()) target_.exchange(window);
}

bool X11TextInput::insert_text(std::string_view text) {
    // Both roads insert the same text, and the road follows its cleaned length.
    const std::string cleaned = text_input::clean_text(text);
    if (cleaned.empty()) return true;
    XTestKeyboard* keys = keyboard();
    if (!keys) return false;
    // The window is the one that has the focus once the user's keys are up.
    if (!keys->wait_for_keys_up()) return false;
    const XTestKeyboard::Focus focus = keys->look_at_focus();
    text_input::TargetView view{.instance = focus.window_class.instance,
                                .class_name = focus.window_class.class_name,
                                .input_method = focus.input_method};
    text_input::Road road = text_input::choose_road(cleaned, view);
    if (road == text_input::Road::Type) {
        switch (keys->type_keysyms(keysyms_for_text(core::unicode::to_u32(cleaned)))) {
            case XTestKeyboard::Typed::Sent:
                return true;
            case XTestKeyboard::Typed::Refused:
                return false;
            case XTestKeyboard::Typed::NoKeycode:
                // Nothing went out: the paste needs no spare keycode.
                view.no_spare_keycode = true;
                road = text_input::choose_road(cleaned, view);
                break;
        }
    }
    return paste(cleaned, road, focus);
}

bool X11TextInput::paste(std::string_view text, text_input::Road road,
                         const XTestKeyboard::Focus& focus) {
    X11Clipboard* board = clipboard();
    XTestKeyboard* keys = keyboard();
    if (!board || !keys) return false;
    // Shift+Insert pastes PRIMARY in some windows and CLIPBOARD in others,
    // so both selections hold the text.
    const std::optional<PasteTicket> ticket =
        board->take_for_paste(std::string(text), road == text_input::Road::PasteShiftInsert);
    if (!ticket) return false;
    // Gives clipboard watchers a moment with the new content before the keys.
    std::this_thread::sleep_for(timing_.paste_pause);
    // The target's fetch, not a clipboard watcher's, lets the user's text back.
    board->before_keys(*ticket, focus.window);
    const bool sent = keys->press_paste_chord(
        road, text_input::paste_chord_by_key_place(focus.window_class.instance,
                                                   focus.window_class.class_name));
    board->after_keys(*ticket, sent);
    return sent;
}

std::optional<network::TextContext> X11TextInput::read_text_context() { return std::nullopt; }

void X11TextInput::prepare_exit() {
    std::unique_lock lock(pieces_mutex_);
    XTestKeyboard* keys = keyboard_.get();
    X11Clipboard* board = clipboard_.get();
    lock.unlock();
    if (keys) keys->give_back_keycodes();
    if (board) board->hand_over_for_exit(timing_.hand_over_bound);
}

std::shared_ptr<text_input::TextInput> make_x11_text_input() {
    return std::make_shared<X11TextInput>();
}

}  // namespace orvane::platform::linux
