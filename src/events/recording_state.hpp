#pragma once

#include <string>
#include <utility>

namespace orvane::events {

// Where a dictation stands. `message` is meaningful only for Error; build values
// with the named constructors.
struct RecordingState {
    enum class Kind { Idle, Starting, Recording, Stopping, Processing, Completed, Error };

    Kind kind = Kind::Idle;
    std::string message;

    static RecordingState idle() { return {}; }
    static RecordingState starting() { return {Kind::Starting, {}}; }
    static RecordingState recording() { return {Kind::Recording, {}}; }
    static RecordingState stopping() { return {Kind::Stopping, {}}; }
    static RecordingState processing() { return {Kind::Processing, {}}; }
    static RecordingState completed() { return {Kind::Completed, {}}; }
    static RecordingState error(std::string message) { return {Kind::Error, std::move(message)}; }

    // A press is refused in these states.
    bool is_busy() const {
        return kind == Kind::Starting || kind == Kind::Stopping || kind == Kind::Processing;
    }
    // A press starts a new session from these states; an error never blocks a start.
    bool is_startable() const {
        return kind == Kind::Idle || kind == Kind::Completed || kind == Kind::Error;
    }

    bool operator==(const RecordingState&) const = default;
};

}  // namespace orvane::events
