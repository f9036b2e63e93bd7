/*
 * Pairs an input device's name with its default flag and turns the pair into JSON.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvane::audio {

struct InputDeviceInfo {
    std::string name;
    bool is_default = false;

    bool operator==(const InputDeviceInfo&) const = default;
};

// {"name": ..., "is_default": ...} in that order.
inline nlohmann::ordered_json to_json(const InputDeviceInfo& info) {
    // ordered_json keeps insertion order, so swapping the assignments below would reorder the
    // output.
    nlohmann::ordered_json j;
    j["name"] = info.name;
    j["is_default"] = info.is_default;
    return j;
}

}  // namespace orvane::audio
