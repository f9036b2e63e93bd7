/*
 * Keeps devices, stream pointers and scripted lookup behaviour in one mutex-guarded state that the
 * host, its devices and their streams hold by shared pointer, so a stream can outlive the host
 * object. A lookup hands out a device, the device builds a stream from a copy of its spec, and
 * play() starts a thread that walks the spec's blocks and passes them to the data callback.
 * Streams enter the shared list on construction and leave it on destruction, which lets the host
 * count them and raise errors on them.
 */
#include "platform/headless/audio_capture_synthetic.hpp"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace orvane::platform::headless {

class SyntheticStream;

struct SyntheticHost::Shared {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<InputDevice>> devices;
    // Null until a device is added as the default, and default_input_device() then returns null.
    std::shared_ptr<InputDevice> default_device;
    std::optional<std::string> list_error;
    bool listing_held = false;
    std::condition_variable listing_released;
    std::chrono::milliseconds lookup_delay{0};
    // Not owned: a stream adds itself in its constructor and removes itself at the end of its
    // destructor, so a pointer found here under the mutex is valid.
    std::vector<SyntheticStream*> streams;
    std::size_t built = 0;
};

namespace {

// Formats other than these three match no block, so such a stream runs but delivers nothing.
bool matches(const SyntheticBlock& block, SampleFormat format) {
    switch (format) {
        case SampleFormat::I16:
            return std::holds_alternative<std::vector<std::int16_t>>(block);
        case SampleFormat::U16:
            return std::holds_alternative<std::vector<std::uint16_t>>(block);
        case SampleFormat::F32:
            return std::holds_alternative<std::vector<float>>(block);
        default:
            return false;
    }
}

// Copies the delay under the lock and sleeps without it, so other host calls go on meanwhile. A
// lookup already asleep keeps its old delay when the setting changes.
void delay_lookup(const SyntheticHost::Shared& shared) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(shared.mutex);
        delay = shared.lookup_delay;
    }
    if (delay > std::chrono::milliseconds(0)) std::this_thread::sleep_for(delay);
}

// Wraps the block's own storage in a span, so the block has to stay alive while the view is used.
// The stream passes blocks from its own spec, which it leaves unchanged.
SampleBlock view(const SyntheticBlock& block) {
    return std::visit([](const auto& v) -> SampleBlock { return std::span(v.data(), v.size()); },
                      block);
}

}  // namespace

class SyntheticStream final : public InputStream {
  public:
    SyntheticStream(std::shared_ptr<SyntheticHost::Shared> host, SyntheticDeviceSpec spec,
                    SampleFormat format, DataCallback on_data, ErrorCallback on_error)
        : host_(std::move(host)),
          spec_(std::move(spec)),
          format_(format),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {
        std::lock_guard lock(host_->mutex);
        host_->streams.push_back(this);
        ++host_->built;
    }
    // The order matters: the close delay passes before stopping_ is set, so delivery continues
    // through it, and the thread is joined before the stream leaves the host's list. Must not run
    // inside the stream's own data callback, because the thread would then join itself.
    ~SyntheticStream() override {
        if (spec_.close_delay.count() > 0) std::this_thread::sleep_for(spec_.close_delay);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(host_->mutex);
        std::erase(host_->streams, this);
    }

    // Call it once at most: assigning to a std::thread that is still joinable ends the program.
    // After a scripted error no thread exists, which is why the destructor checks joinable().
    core::Result<void> play() override {
        if (spec_.play_error) return core::fail(*spec_.play_error);
        thread_ = std::thread([this] { run(); });
        return {};
    }

    // Runs the error callback on the caller's thread, after waiting for a data callback in
    // progress.
    void raise_error(const std::string& text) {
        std::lock_guard lock(callback_mutex_);
        on_error_(text);
    }

  private:
    void run() {
        std::size_t next = 0;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // With two blocks and repeat set, next goes 0, 1, 2 and back to 0. Without repeat it
            // stays at 2 and the thread idles until it is stopped.
            if (next >= spec_.blocks.size() && spec_.repeat && !spec_.blocks.empty()) next = 0;
            if (next < spec_.blocks.size()) {
                const SyntheticBlock& block = spec_.blocks[next++];
                if (matches(block, format_)) {
                    // Released during the callback so that the destructor can set stopping_ while
                    // a block is being handled.
                    lock.unlock();
                    {
                        std::lock_guard callback(callback_mutex_);
                        on_data_(view(block));
                    }
                    lock.lock();
                }
            }
            // Sleeps one interval after a skipped block too, so skipping does not shift the timing
            // of later blocks. The predicate ends the wait early on a stop, even one requested
            // during the callback.
            wake_.wait_for(lock, spec_.interval, [this] { return stopping_; });
        }
    }

    std::shared_ptr<SyntheticHost::Shared> host_;
    SyntheticDeviceSpec spec_;
    SampleFormat format_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    // One callback at a time, as a capture library delivers them.
    std::mutex callback_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

class SyntheticDevice final : public InputDevice {
  public:
    SyntheticDevice(std::shared_ptr<SyntheticHost::Shared> host, SyntheticDeviceSpec spec)
        : host_(std::move(host)), spec_(std::move(spec)) {}

    core::Result<std::string> name() const override {
        if (spec_.name_fails) return core::fail("synthetic device name unavailable");
        return spec_.name;
    }
    core::Result<InputConfig> default_input_config() const override {
        if (!spec_.config) return core::fail(spec_.config_error);
        return *spec_.config;
    }
    core::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig&,
                                                                  SampleFormat format,
                                                                  DataCallback on_data,
                                                                  ErrorCallback on_error) override {
        // Counts builds only when a delay is set, and counts those that go on to fail. With
        // delayed_builds at 2, calls one and two read 0 and 1 and sleep, while the third reads 2
        // and does not.
        if (spec_.build_delay.count() > 0 && builds_.fetch_add(1) < spec_.delayed_builds)
            std::this_thread::sleep_for(spec_.build_delay);
        if (spec_.build_error) return core::fail(*spec_.build_error);
        return std::unique_ptr<InputStream>(
            new SyntheticStream(host_, spec_, format, std::move(on_data), std::move(on_error)));
    }

  private:
    std::shared_ptr<SyntheticHost::Shared> host_;
    SyntheticDeviceSpec spec_;
    std::atomic<std::size_t> builds_{0};
};

}  // namespace

// Defined here because std::make_shared needs the complete Shared type, which the header only
// declares.
std::shared_ptr<SyntheticHost::Shared> SyntheticHost::make_shared() {
    return std::make_shared<Shared>();
}

void SyntheticHost::add_device(SyntheticDeviceSpec spec, bool is_default) {
    auto device = std::make_shared<SyntheticDevice>(shared_, std::move(spec));
    std::lock_guard lock(shared_->mutex);
    shared_->devices.push_back(device);
    // A later default replaces the earlier one, which stays in the device list.
    if (is_default) shared_->default_device = device;
}

void SyntheticHost::set_list_error(std::optional<std::string> error) {
    std::lock_guard lock(shared_->mutex);
    shared_->list_error = std::move(error);
}

void SyntheticHost::set_lookup_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(shared_->mutex);
    shared_->lookup_delay = delay;
}

std::shared_ptr<InputDevice> SyntheticHost::default_input_device() {
    delay_lookup(*shared_);
    std::lock_guard lock(shared_->mutex);
    return shared_->default_device;
}

void SyntheticHost::hold_listing(bool held) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->listing_held = held;
    }
    // Wakes all waiting listings; when held is true they find the predicate still false and wait
    // on.
    shared_->listing_released.notify_all();
}

core::Result<std::vector<std::shared_ptr<InputDevice>>> SyntheticHost::input_devices() {
    delay_lookup(*shared_);
    std::unique_lock lock(shared_->mutex);
    // The wait gives up the mutex, so other host calls work during a hold. The error is read
    // afterwards, so one set while the listing was held still takes effect.
    shared_->listing_released.wait(lock, [&] { return !shared_->listing_held; });
    if (shared_->list_error) return core::fail(*shared_->list_error);
    return shared_->devices;
}

void SyntheticHost::inject_stream_error(const std::string& text) {
    // Held across the callbacks so that no stream can finish its destructor while the list is
    // walked. An error callback must therefore not call the host or destroy a stream on this
    // thread, as both need this mutex.
    std::lock_guard lock(shared_->mutex);
    for (SyntheticStream* stream : shared_->streams) stream->raise_error(text);
}

// A stream still inside its close delay counts as live. It drops out only after its thread has
// been joined.
std::size_t SyntheticHost::live_streams() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->streams.size();
}

std::size_t SyntheticHost::streams_built() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->built;
}

}  // namespace orvane::platform::headless
