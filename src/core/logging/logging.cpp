/*
 * Connects the public logging functions to the single Dispatcher instance: init opens the daily
 * file and hands it over with the filter, while logger and flush forward their calls.
 */
#include "core/logging/logging.hpp"

#include <cstdlib>
#include <stdexcept>

#include "core/logging/daily_file.hpp"
#include "core/logging/dispatcher.hpp"

namespace orvane::core::logging {

std::optional<std::string> directives_from_env() {
    const char* value = std::getenv(kFilterEnvVar);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    return Dispatcher::instance().logger(target);
}

void init(const std::filesystem::path& logs_dir, std::optional<std::string> directives) {
    static std::mutex init_mutex;
    static bool done = false;
    // Held for the whole installation, so two threads calling at once cannot both find done false.
    std::lock_guard lock(init_mutex);
    if (done) throw std::runtime_error("Unable to install global subscriber");
    auto sink = DailyFileSink::open(logs_dir);
    if (!sink) throw std::runtime_error(sink.error());
    Filter filter = directives ? Filter::parse(*directives) : Filter();
    Dispatcher::instance().install(std::move(filter),
                                   std::make_unique<AsyncWriter>(std::move(sink).value()));
    // Set last: when opening the file throws, a later call can still install.
    done = true;
}

void flush() { Dispatcher::instance().flush(); }

}  // namespace orvane::core::logging
