#pragma once

#include "app_config/build_info.hpp"

namespace orvane::bootstrap::app {

// Start-up: resolves the data folder, sets up logging, loads the stores and
// runs until the program ends. Returns the process exit code.
int run(int argc, char** argv, const app_config::BuildInfo& build);
// The same with the values this build was configured with.
int run(int argc, char** argv);

}  // namespace orvane::bootstrap::app
