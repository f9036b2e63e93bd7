// The audio-capture service the recorder uses: input devices, their default
// input configuration, and an input stream that hands interleaved sample
// blocks to a data callback on the capture library's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace orvane::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);

// The buffer sizes (in frames) a device accepts; absent when it does not say.
struct BufferSizeRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size;
    SampleFormat sample_format = SampleFormat::I16;
};

// "InputConfig { channels: 2, sample_rate: 48000, buffer_size: 64..8192, sample_format: I16 }"
std::string debug_string(const InputConfig& config);

// One block of interleaved samples in the stream's sample format.
using SampleBlock = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>,
                                 std::span<const float>>;
using DataCallback = std::function<void(const SampleBlock&)>;
// Called with the library's error text when the stream fails (including a
// stream that stopped delivering on its own).
using ErrorCallback = std::function<void(const std::string&)>;

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// A built input stream. Destroying it stops the capture and releases the
// device; once the destructor has returned no callback runs any more and the
// callbacks (with everything they captured) have been released. With a
// sound server that died, the destructor may block for a long time, or for
// good: callers that cannot wait destroy it on a thread of its own.
class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual core::Result<void> play() = 0;
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual core::Result<std::string> name() const = 0;
    virtual core::Result<InputConfig> default_input_config() const = 0;
    // Only the formats I16, U16 and F32 can be asked for.
    virtual core::Result<std::unique_ptr<InputStream>> build_input_stream(
        const StreamConfig& config, SampleFormat format, DataCallback on_data,
        ErrorCallback on_error) = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    // Absent when the system has no default input device.
    virtual std::shared_ptr<InputDevice> default_input_device() = 0;
    // Only devices that support input, in the library's order, as of the
    // last refresh.
    virtual core::Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
    // Reads the system's device list again, so devices plugged in or removed
    // since are seen. Possible only while nothing taken from the host (no
    // device, no stream) is alive; answers whether the list was read again.
    // It can take a while (the library probes every card), so callers use it
    // where a current list matters: the device list shown to the user, and a
    // chosen device that the list does not hold.
    virtual bool refresh_devices() { return false; }

    // Waits up to `limit` until no call into the capture library is running,
    // and answers whether none is. The way out of the process (an exit, the
    // exec of a restart) asks first: a sound library left in the middle of
    // its probe can leave state shared with other programs locked for good.
    virtual bool quiesce(std::chrono::milliseconds) { return true; }
};

}  // namespace orvane::platform
