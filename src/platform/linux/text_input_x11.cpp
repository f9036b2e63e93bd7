#include "platform/linux/text_input_x11.hpp"

#include <string>
#include <thread>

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
    // Both paths insert the same text, and the path follows its cleaned length.
    const std::string cleaned = text_input::clean_text(text);
    switch (text_input::choose_insertion_path(cleaned)) {
        case text_input::InsertionPath::Nothing:
            return true;
        case text_input::InsertionPath::Type: {
            XTestKeyboard* keys = keyboard();
            return keys &&
                   keys->type_keysyms(keysyms_for_text(text_input::split_code_points(cleaned)));
        }
        case text_input::InsertionPath::Paste:
            return paste(cleaned);
    }
    return false;
}

bool X11TextInput::paste(std::string_view text) {
    X11Clipboard* board = clipboard();
    XTestKeyboard* keys = keyboard();
    if (!board || !keys) return false;
    // A long wait for the user's keys does not hold the user's clipboard.
    if (!keys->wait_for_keys_up()) return false;
    // A terminal takes Control+V as a character: it gets Shift+Insert, which
    // pastes PRIMARY in some terminals and CLIPBOARD in others, so both
    // selections hold the text.
    const unsigned long target = keys->focused_window();
    const WindowClass window = board->window_class(target);
    const text_input::PasteKeys chord =
        text_input::paste_keys_for(window.instance, window.class_name);
    const std::optional<PasteTicket> ticket =
        board->take_for_paste(std::string(text), chord == text_input::PasteKeys::ShiftInsert);
    if (!ticket) return false;
    // Gives clipboard watchers a moment with the new content before the keys.
    std::this_thread::sleep_for(timing_.paste_pause);
    // The target's fetch, not a clipboard watcher's, lets the user's text back.
    board->before_keys(*ticket, target);
    const bool sent = keys->press_paste_chord(chord);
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
