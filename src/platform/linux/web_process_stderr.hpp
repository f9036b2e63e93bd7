#pragma once

#include <memory>
#include <string_view>

namespace orvane::platform::linux {

// WebKit's media-capture code reports on standard error, at every start,
// that no capture device was found and how it read a page's constraints:
// debug lines with no setting to turn them off. The web processes inherit
// this process's standard error, so while they are started it is a pipe read
// here: those lines go to the program's log at debug, every other line to
// the terminal as it came.
class WebProcessStderr {
  public:
    // Points this process's standard error at the pipe. Null (and nothing
    // changed) when the pipe or its reader cannot be made.
    static std::unique_ptr<WebProcessStderr> capture();
    // Gives this process its own standard error back; the processes started
    // meanwhile keep writing into the pipe. Once is enough; later calls do
    // nothing.
    void release();
    // Releases, and stops logging: what still arrives goes to the terminal.
    ~WebProcessStderr();

    WebProcessStderr(const WebProcessStderr&) = delete;
    WebProcessStderr& operator=(const WebProcessStderr&) = delete;

    struct Reader;

  private:
    WebProcessStderr(std::shared_ptr<Reader> reader, int saved_stderr);
    std::shared_ptr<Reader> reader_;
    int saved_stderr_ = -1;
};

// Whether a line of WebKit's standard error is one of its media-capture
// debug lines.
bool is_media_capture_debug_line(std::string_view line);

}  // namespace orvane::platform::linux
