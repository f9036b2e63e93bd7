#pragma once

// A helper program run as a child process, spoken to by lines: lines to its
// standard input, lines read from its standard output with a deadline. The
// child is ended by PID when the object goes (stdin closed first, so a
// well-behaved child exits on its own).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

class LineProcess {
  public:
    // argv[0] is a program path. Throws when it cannot be started.
    explicit LineProcess(std::vector<std::string> argv);
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    void write_line(const std::string& line);
    // The next line (without its newline), or nothing at the deadline or end.
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffer_;
};

// The path of a program built next to the running binary, in its own folder
// or in the tests folder of the build (for benchmarks).
std::string sibling_program(const std::string& name);

// The CLIPBOARD text as an ordinary client (xclip) reads it; nothing when no
// one owns it or its owner offers no text.
std::optional<std::string> read_clipboard_text();
// The text of an X selection ("clipboard", "primary"); none when unreadable.
std::optional<std::string> read_selection_text(const std::string& selection);
// The selection in the form `target` ("UTF8_STRING", "text/uri-list") as
// xclip reads it; none when unreadable.
std::optional<std::string> read_selection(const std::string& selection, const std::string& target);

}  // namespace orvane::testing
