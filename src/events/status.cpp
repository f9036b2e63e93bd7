/*
 * Converts internal states to the strings and optional fields that are reported outside.
 * from_state picks the name and keeps only the details that belong to that kind. The result then
 * becomes JSON in one of two ways: serialize omits absent values and fixes the key order, while
 * event_payload keeps every key and fills the gaps with null.
 */
#include "events/status.hpp"

namespace orvane::events {

namespace {

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

RecordingStatus RecordingStatus::from_state(RecordingState state) {
    using Kind = RecordingState::Kind;
    switch (state.kind) {
        case Kind::Idle:
            return {"idle", std::nullopt};
        case Kind::Starting:
            return {"starting", std::nullopt};
        case Kind::Recording:
            return {"recording", std::nullopt};
        case Kind::Stopping:
            return {"stopping", std::nullopt};
        case Kind::Processing:
            return {"processing", std::nullopt};
        // The user interface never sees "completed".
        case Kind::Completed:
            return {"idle", std::nullopt};
        case Kind::Error:
            // The message survives for this kind only. An empty one stays present, so it is
            // reported as "" and not as null.
            return {"error", std::move(state.message)};
    }
    return {"idle", std::nullopt};
}

nlohmann::ordered_json RecordingStatus::serialize() const {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the answer.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["state"] = state;
    if (message) out["message"] = *message;
    return out;
}

nlohmann::json RecordingStatus::event_payload() const {
    // Each inner pair starts with a string, so the braces build an object and not an array. Plain
    // json sorts its keys, which puts `message` before `state`.
    return nlohmann::json{{"state", state}, {"message", or_null(message)}};
}

ConnectionStatus ConnectionStatus::from_state(network::ConnectionState state) {
    using Kind = network::ConnectionState::Kind;
    switch (state.kind) {
        case Kind::Disconnected:
            return {"disconnected", std::nullopt, std::nullopt};
        case Kind::Connecting:
            return {"connecting", std::nullopt, std::nullopt};
        case Kind::Connected:
            return {"connected", std::nullopt, std::nullopt};
        case Kind::Reconnecting:
            // The attempt number is passed on for this kind alone; in other states it is dropped.
            return {"reconnecting", state.attempt, std::nullopt};
        case Kind::Failed:
            return {"failed", std::nullopt, std::move(state.message)};
    }
    return {"disconnected", std::nullopt, std::nullopt};
}

nlohmann::ordered_json ConnectionStatus::serialize() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["state"] = state;
    // Tests presence, not value, so an attempt of 0 is still written.
    if (attempt) out["attempt"] = *attempt;
    if (message) out["message"] = *message;
    return out;
}

nlohmann::json ConnectionStatus::event_payload() const {
    return nlohmann::json{
        {"state", state}, {"attempt", or_null(attempt)}, {"message", or_null(message)}};
}

}  // namespace orvane::events
