// A capture host for tests: devices described in code, streams that deliver
// given sample blocks from their own thread (like a capture library does),
// and injectable failures at every step the recorder goes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_capture.hpp"

namespace orvane::platform::headless {

using SyntheticBlock =
    std::variant<std::vector<std::int16_t>, std::vector<std::uint16_t>, std::vector<float>>;

struct SyntheticDeviceSpec {
    std::string name;
    bool name_fails = false;
    // Absent: the configuration query fails with config_error.
    std::optional<InputConfig> config;
    std::string config_error = "synthetic configuration unavailable";
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // How long building a stream blocks (for start-up time-outs), for the
    // first `delayed_builds` streams of the device.
    std::chrono::milliseconds build_delay{0};
    std::size_t delayed_builds = static_cast<std::size_t>(-1);
    // Delivered in order after play(); again from the start when `repeat`.
    // A block whose type does not match the stream's format is skipped.
    std::vector<SyntheticBlock> blocks;
    bool repeat = false;
    std::chrono::microseconds interval{1000};
    // How long destroying a stream blocks before it stops (a stream that will
    // not close, as with a sound server that died); it keeps delivering
    // meanwhile.
    std::chrono::milliseconds close_delay{0};
};

class SyntheticHost final : public AudioHost {
  public:
    SyntheticHost() = default;
    void add_device(SyntheticDeviceSpec spec, bool is_default = false);
    void set_list_error(std::optional<std::string> error);
    // While held, a listing waits, as over a sound system that does not answer.
    void hold_listing(bool held);
    // Every lookup (the default device, a listing) first waits this long, as
    // for a sound system's first probe on a busy machine.
    void set_lookup_delay(std::chrono::milliseconds delay);

    std::shared_ptr<InputDevice> default_input_device() override;
    core::Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override;

    // Calls the error callback of every stream that is still alive.
    void inject_stream_error(const std::string& text);
    // Streams built and not yet destroyed.
    std::size_t live_streams() const;
    // Streams built since the host was created.
    std::size_t streams_built() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_ = make_shared();
    static std::shared_ptr<Shared> make_shared();
};

}  // namespace orvane::platform::headless
