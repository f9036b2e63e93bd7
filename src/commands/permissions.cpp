/*
 * Answers the permission query with constants and turns each settings or restart request into one
 * warning line, with no state beyond the logger.
 */
#include "commands/permissions.hpp"

#include <memory>

#include "core/logging/logging.hpp"

namespace orvane::commands::permissions {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    // Created on the first call and then reused by every later one.
    static const auto logger = core::logging::logger("orvane::commands::permissions");
    return logger;
}

}  // namespace

nlohmann::ordered_json check_permissions() {
    nlohmann::ordered_json answer;
    answer["microphone"] = true;
    answer["accessibility"] = true;
    answer["input_monitoring"] = true;
    return answer;
}

void open_accessibility_settings() {
    log()->warn("Accessibility settings not available on this platform");
}

void open_microphone_settings() {
    log()->warn("Microphone settings not available on this platform");
}

void open_input_monitoring_settings() {
    log()->warn("Input monitoring settings not available on this platform");
}

void restart_app(platform::AppHandlePtr app) {
    log()->warn("Restart not implemented for this platform");
    // The parameter is this call's own handle, so resetting it drops one reference and does not
    // clear a pointer the caller still holds.
    app.reset();
}

}  // namespace orvane::commands::permissions
