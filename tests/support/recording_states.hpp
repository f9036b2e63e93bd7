#pragma once

// What a headless app announced with recording-state-changed, one text per
// event: the state, and ":<message>" after it for an event with a message.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/headless/app_headless.hpp"

namespace orvane::testing {

inline std::vector<std::string> recording_states(const platform::headless::HeadlessApp& app) {
    std::vector<std::string> out;
    for (const auto& payload : app.events_named("recording-state-changed")) {
        const auto j = nlohmann::json::parse(payload);
        std::string s = j.at("state");
        if (j.contains("message") && j["message"].is_string())
            s += ":" + j["message"].get<std::string>();
        out.push_back(s);
    }
    return out;
}

}  // namespace orvane::testing
