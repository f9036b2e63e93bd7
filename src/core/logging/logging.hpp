// Log lines with a level and a target (the module path of the code that logs).
//
//   static const auto log = core::logging::logger("orvane::settings");
//   log->info("Loaded settings");
//
// Loggers may be created before init(); they follow the configuration that
// init() installs. Before init() only warn and above reach stderr.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core::logging {

// The environment variable whose directives replace the default filter (warn).
inline constexpr const char* kFilterEnvVar = "ORVANE_LOG";

// The directives of kFilterEnvVar, nullopt when it is unset.
std::optional<std::string> directives_from_env();

// The logger of one target, created on first use and shared afterwards.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Installs the process-wide log destination: the daily UTC file
// `orvane.log.YYYY-MM-DD` in logs_dir (the folder is created when missing),
// written by a non-blocking writer thread, filtered by `directives`
// ("warn,orvane::audio=debug"; default warn). Throws std::runtime_error when the
// file cannot be opened, and "Unable to install global subscriber" when a
// destination is already installed.
void init(const std::filesystem::path& logs_dir, std::optional<std::string> directives);

// Waits until the lines logged so far have been written (tests, orderly exits).
void flush();

}  // namespace orvane::core::logging
