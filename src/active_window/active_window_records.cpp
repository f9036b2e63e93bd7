/*
 * Turns the two records into JSON objects for output. ordered_json keeps keys in insertion order,
 * so the order of the assignments is the order in the text. Optional members go through encode;
 * the required strings are assigned directly.
 */
#include "active_window/active_window_records.hpp"

namespace orvane::core::json {

nlohmann::ordered_json Codec<active_window::ActiveWindowInfo>::write(
    const active_window::ActiveWindowInfo& w) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["bundle_id"] = encode(w.bundle_id);
    j["app_name"] = encode(w.app_name);
    j["url"] = encode(w.url);
    return j;
}

nlohmann::ordered_json Codec<active_window::InstalledApp>::write(
    const active_window::InstalledApp& a) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["bundle_identifier"] = a.bundle_identifier;
    j["name"] = a.name;
    j["icon_path"] = encode(a.icon_path);
    return j;
}

}  // namespace orvane::core::json
