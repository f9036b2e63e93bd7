/*
 * Records how this process was started and can replace it with a program started the same way.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.hpp"

namespace orvane::platform {

ProcessImage current_process_image(int argc, char** argv) {
    ProcessImage image;
    std::error_code ec;
    image.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The fallback resolves argv[0] against the current folder, so it must run before that folder
    // changes.
    if (ec && argc > 0) image.executable = std::filesystem::absolute(argv[0], ec);
    for (int i = 0; i < argc; ++i) image.args.emplace_back(argv[i]);
    return image;
}

std::string exec_in_place(const ProcessImage& image) {
    if (image.executable.empty()) return "the program's executable is unknown";
    std::vector<char*> argv;
    // The pointers borrow from image's strings, which must stay unchanged until execv.
    for (const auto& arg : image.args) argv.push_back(const_cast<char*>(arg.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(image.executable.c_str()));
    argv.push_back(nullptr);
    ::execv(image.executable.c_str(), argv.data());
    // Reached only when execv failed, because success never returns.
    return std::strerror(errno);
}

}  // namespace orvane::platform
