#pragma once

// A later launch of the program, handed to the running instance: the user
// asked for the program, so its settings window comes to the front.

#include <string>
#include <vector>

#include "platform/app.hpp"

namespace orvane::bootstrap::second_instance {

// Main thread. Logs the launch and shows and focuses `settings` (when it
// exists; failed requests are ignored). The arguments and working folder of
// the later launch are not used.
void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace orvane::bootstrap::second_instance
