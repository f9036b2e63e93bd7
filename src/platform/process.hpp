#pragma once

// The running program's own image, for a restart in place. The executable is
// resolved once at start-up: after an update renames a new file over it, the
// process's own executable link names the old, deleted file.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::platform {

struct ProcessImage {
    std::filesystem::path executable;
    std::vector<std::string> args;  // argv, the program name first
};

// The image of this process, from its command line as main received it.
ProcessImage current_process_image(int argc, char** argv);

// Replaces this process by a fresh start of `image` (same process id, the
// descriptors marked close-on-exec closed). Answers only when that failed,
// with the reason.
std::string exec_in_place(const ProcessImage& image);

}  // namespace orvane::platform
