/*
 * Lets a test drive helper programs in other processes by exchanging text lines with them. Each
 * constructor starts one helper and blocks until it reports ready, or throws. Later calls write
 * commands or read lines until the wanted one arrives or a deadline passes. What an object knows,
 * such as the entry's text, the chords or the count of takes, advances only while one of its calls
 * is reading, and a line once read is gone for later calls.
 */
#include "support/text_target.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace orvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long a helper program may take to start and say it is ready: a GTK
// program's start takes seconds on a busy machine. Only a helper that never
// starts waits this long.
constexpr auto start_bound = std::chrono::seconds(30);

std::vector<std::string> with_program(const std::string& name, std::vector<std::string> options) {
    options.insert(options.begin(), sibling_program(name));
    return options;
}

// Turns two hex digits into one byte: "4869" gives "Hi". The loop condition ignores a last digit
// without a partner.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::vector<std::string> target_program(TextTarget::Toolkit toolkit,
                                        std::vector<std::string> options) {
    if (toolkit == TextTarget::Toolkit::Gtk3)
        return with_program("text_target", std::move(options));
    if (toolkit == TextTarget::Toolkit::Gtk4)
        return with_program("gtk4_target", std::move(options));
    // Debian's PyQt5 is the system interpreter's, whatever python3 comes first on PATH.
    options.insert(options.begin(), {"/usr/bin/python3", std::string(ORVANE_TEST_DATA_DIR) +
                                                             "/../support/qt_text_target.py"});
    return options;
}

}  // namespace

TextTarget::TextTarget(std::vector<std::string> options)
    : TextTarget(Toolkit::Gtk3, std::move(options)) {}

TextTarget::TextTarget(Toolkit toolkit, std::vector<std::string> options)
    : process_(target_program(toolkit, std::move(options))) {
    const auto deadline = Clock::now() + start_bound;
    // Lines before READY are dropped, so text and chords start empty. The window id follows the
    // six characters of "READY ".
    while (const auto line = process_.read_line(deadline)) {
        if (line->rfind("READY ", 0) == 0) {
            window_ = std::stoul(line->substr(6));
            return;
        }
    }
    throw std::runtime_error("the text window did not get the focus");
}

// Each reading loop after startup passes its lines through here, so a chord that arrives during
// another wait is still recorded.
bool TextTarget::take(const std::string& line) {
    if (line.rfind("CHORD ", 0) == 0) chords_.push_back(line.substr(6));
    if (line.rfind("TEXT", 0) != 0) return false;
    // An emptied entry sends "TEXT " with nothing after it, five characters, which gives an empty
    // string. "TEXT 4869" is longer and gives "Hi".
    text_ = from_hex(line.size() > 5 ? line.substr(5) : "");
    return true;
}

bool TextTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The last text read is compared first, so a match already known returns without reading a
    // line. Intermediate texts, one per change while typing, are passed over.
    while (text_ != expected) {
        const auto line = process_.read_line(deadline);
        if (!line) return false;
        take(*line);
    }
    return true;
}

void TextTarget::busy(std::chrono::milliseconds duration) {
    process_.write_line("busy " + std::to_string(duration.count()));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (const auto line = process_.read_line(deadline)) {
        // The helper prints BUSY just before it blocks, so returning here means the stretch has
        // begun. Changes reported ahead of it are kept.
        if (*line == "BUSY") return;
        take(*line);
    }
    throw std::runtime_error("the text window did not get busy");
}

void TextTarget::clear() {
    process_.write_line("clear");
    // The entry reports the empty text at least once, even when it was empty.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (const auto line = process_.read_line(deadline)) {
        // Both tests matter: `text_` may have been empty before the command, so only a fresh TEXT
        // line shows that the window has answered, and an earlier change still in the pipe may
        // carry other text.
        if (take(*line) && text_.empty()) return;
    }
    throw std::runtime_error("the text window did not clear");
}

ClipboardOwner::ClipboardOwner(std::vector<std::string> options)
    : process_(with_program("clip_owner", std::move(options))) {
    const auto line = process_.read_line(Clock::now() + start_bound);
    // WAITING is the answer of an owner started with "--wait", which takes the clipboard only at
    // copy().
    if (!line || (*line != "OWNED" && *line != "WAITING"))
        throw std::runtime_error("the clipboard owner did not start");
}

void ClipboardOwner::copy() {
    process_.write_line("copy");
    const auto line = process_.read_line(Clock::now() + std::chrono::seconds(5));
    if (!line || *line != "OWNED") throw std::runtime_error("the clipboard owner did not copy");
}

FileCopy::FileCopy(const std::vector<std::string>& uris)
    : process_([&] {
          std::vector<std::string> options{"--copy-files"};
          options.insert(options.end(), uris.begin(), uris.end());
          return with_program("gtk4_target", std::move(options));
      }()) {
    const auto line = process_.read_line(Clock::now() + start_bound);
    if (!line || *line != "OWNED") throw std::runtime_error("the copy of files did not start");
}

std::optional<std::string> FileCopy::read_uri_list() {
    return read_selection("clipboard", "text/uri-list");
}

ClipboardKeeper::ClipboardKeeper(std::vector<std::string> options)
    : process_(with_program("clip_keeper", std::move(options))) {
    const auto line = process_.read_line(Clock::now() + start_bound);
    if (!line || *line != "KEEPING")
        throw std::runtime_error("the clipboard manager did not start");
}

// Encodes `text` as hex once and compares it with what follows "TOOK ". Takes of other texts count
// in `takes_` but do not end the wait. REQUEST lines met here are dropped, so a later
// wait_for_request() needs a new one.
bool ClipboardKeeper::wait_until_took(const std::string& text, std::chrono::milliseconds timeout) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The bytes must be unsigned: 0xC3 then gives the digits c and 3, while a negative char would
    // index outside the table.
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    const auto deadline = Clock::now() + timeout;
    while (const auto line = process_.read_line(deadline)) {
        if (line->rfind("TOOK ", 0) != 0) continue;
        ++takes_;
        if (line->substr(5) == hex) return true;
    }
    return false;
}

bool ClipboardKeeper::wait_for_request(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (const auto line = process_.read_line(deadline)) {
        // Takes that pass by are counted without looking at their text, so wait_until_took()
        // cannot find them afterwards.
        if (line->rfind("TOOK ", 0) == 0) ++takes_;
        if (*line == "REQUEST") return true;
    }
    return false;
}

ClipboardManager::ClipboardManager() : process_(with_program("clip_manager", {})) {
    const auto line = process_.read_line(Clock::now() + start_bound);
    if (!line || *line != "MANAGING")
        throw std::runtime_error("the clipboard manager did not start");
}

ClipboardWatcher::ClipboardWatcher() : process_(with_program("clip_watcher", {})) {
    const auto line = process_.read_line(Clock::now() + start_bound);
    if (!line || *line != "WATCHING")
        throw std::runtime_error("the clipboard watcher did not start");
}

bool wait_for_clipboard(const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Reading before checking the deadline gives at least one attempt even with a zero
        // timeout. A slow read can make the call last longer than `timeout`.
        if (read_clipboard_text() == expected) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace orvane::testing
