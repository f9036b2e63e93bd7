#include "platform/linux/audio_capture_portaudio.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/probe_watch.hpp"

namespace orvane::platform::linux {
namespace {

// PortAudio is not thread-safe outside the stream callback: every other call
// goes through this one lock. It is timed, so that the way out of the process
// can wait for a call in flight without waiting for good on one that never
// returns.
std::timed_mutex& pa_mutex() {
    static std::timed_mutex m;
    return m;
}

void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}
void silent_jack_message(const char*) {}

// Pa_Initialize probes every ALSA card and the JACK server and prints dozens
// of lines on stderr. Errors that matter come back as return codes, so the
// libraries' own printing is switched off. libjack is only present as a
// dependency of PortAudio, hence the lookup by name.
void silence_library_noise() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(silent_alsa_error);
        using SetFn = void (*)(void (*)(const char*));
        for (const char* symbol : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, symbol)))
                set(silent_jack_message);
        }
    });
}

std::string pa_error_text(PaError error) {
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText)
            return fmt::format("{} ({})", Pa_GetErrorText(error), info->errorText);
    }
    return Pa_GetErrorText(error);
}

// PortAudio's library state is process-wide, and Pa_Initialize counts: the
// device list is only read again when the count drops to zero. So every host
// shares one Library, which holds one initialisation and re-reads the list on
// request when nothing taken from it is alive. Devices and streams hold a
// Use for their lifetime; a device index is only valid for the list it came
// from, and no Use means no index of the old list is left anywhere.
//
// The first initialisation probes every ALSA card, the sound server and the
// JACK server, a tenth of a second or more. It starts with the first call
// into the library, not with the library: run beside the program's start, it
// loads its sound plugins while the framework loads its own and builds the
// web context on the main thread, which then takes a quarter longer. It runs
// on a thread of its own, and every call waits for it (`ready`). On a busy
// machine it takes seconds, and the first press of the shortcut that comes
// meanwhile waits with it.
// The probe can also never return: a JACK client that ended inside it leaves
// JACK's shared database locked for every later client of the user, and the
// initialisation then waits on that lock for good, using no processor time.
// So the wait gives up once the probe's thread has done no work for a while,
// or when it has run far longer than any slow machine needs; the callers
// report the audio system as not answering, and the thread, which keeps the
// library alive while it runs, is left to itself.
class Library : public std::enable_shared_from_this<Library> {
  public:
    static std::shared_ptr<Library> shared() {
        static std::mutex m;
        static std::weak_ptr<Library> current;
        std::lock_guard lock(m);
        auto library = current.lock();
        if (!library) {
            library = std::shared_ptr<Library>(new Library());
            current = library;
        }
        return library;
    }
    ~Library() {
        // The initialisation has ended: its thread held the last reference
        // otherwise.
        std::lock_guard lock(pa_mutex());
        if (ok_) Pa_Terminate();
    }

    // Without pa_mutex() held: starts the first initialisation unless it has
    // started, waits for it while it makes progress (bounded, see
    // ProbeWatch), and answers whether it has ended.
    bool ready() {
        std::call_once(started_once_, [this] {
            probing_.store(true);
            start();
        });
        return watch_->wait();
    }

    // Without pa_mutex() held: waits until `deadline` at most for the first
    // initialisation, once started, and then for every call holding the lock
    // to end; answers whether none is running. The initialisation's thread
    // may not hold the lock yet when this is asked.
    bool quiesce(std::chrono::steady_clock::time_point deadline) const {
        if (probing_.load() && started_.wait_until(deadline) != std::future_status::ready)
            return false;
        std::unique_lock lock(pa_mutex(), std::defer_lock);
        return lock.try_lock_until(deadline);
    }
    // After ready() answered false.
    std::string not_ready_error() const {
        return "the audio system did not answer: its first probe " + watch_->reason();
    }

    // With pa_mutex() held.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // With pa_mutex() held: terminates and initialises again when idle. The
    // list the first initialisation read is still the list of now when the
    // first refresh comes right after it (the start-up's own listing).
    bool refresh() {
        if (in_use_.load() != 0) return false;
        const bool first = !refreshed_;
        refreshed_ = true;
        if (first && ok_ && std::chrono::steady_clock::now() - initialised_at_ < fresh_for)
            return true;
        if (ok_) Pa_Terminate();
        initialise();
        return true;
    }

    // Counts one device or stream; created with pa_mutex() held, so a refresh
    // never runs while one is being handed out.
    class Use {
      public:
        explicit Use(std::shared_ptr<Library> library) : library_(std::move(library)) {
            library_->in_use_.fetch_add(1);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use() { library_->in_use_.fetch_sub(1); }

      private:
        std::shared_ptr<Library> library_;
    };

  private:
    static constexpr auto fresh_for = std::chrono::seconds(3);
    // A probe that ran this long without ending, or did no work for the
    // shorter time, is taken as one that will not end.
    static constexpr ProbeBounds probe_bounds{std::chrono::seconds(3), std::chrono::seconds(15)};

    Library() : started_(started_promise_.get_future().share()) {}
    void start() {
        std::thread probe([self = shared_from_this()] {
            silence_library_noise();
            {
                std::lock_guard lock(pa_mutex());
                self->initialise();
            }
            self->started_promise_.set_value();
        });
        watch_.emplace(probe_bounds, thread_cpu_time(probe.native_handle()), started_);
        probe.detach();
    }
    void initialise() {
        PaError e = Pa_Initialize();
        ok_ = e == paNoError;
        error_ = ok_ ? std::string() : pa_error_text(e);
        initialised_at_ = std::chrono::steady_clock::now();
    }

    std::once_flag started_once_;
    std::atomic<bool> probing_{false};  // the first initialisation has started
    bool ok_ = false;
    std::string error_;
    std::chrono::steady_clock::time_point initialised_at_;
    bool refreshed_ = false;
    std::atomic<int> in_use_{0};
    std::promise<void> started_promise_;
    std::shared_future<void> started_;
    std::optional<ProbeWatch> watch_;  // set once, when the initialisation starts
};

// The ALSA pcm name behind a PortAudio device name: hardware devices are
// listed as "Card: Device (hw:0,0)", configured pcms under their own name.
std::string alsa_pcm_name(const std::string& pa_name) {
    auto open = pa_name.rfind("(hw:");
    if (open != std::string::npos && pa_name.back() == ')')
        return pa_name.substr(open + 1, pa_name.size() - open - 2);
    return pa_name;
}

// PortAudio reports what a pcm accepts, and ALSA's plug layer accepts any
// channel count (PulseAudio's plugin up to 32). What the source delivers is
// the count with automatic channel conversion switched off.
std::optional<unsigned> alsa_delivered_channels(const std::string& pcm_name) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcm_name.c_str(), SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_RESAMPLE) < 0)
        return std::nullopt;
    snd_pcm_hw_params_t* params = nullptr;
    std::optional<unsigned> channels;
    unsigned max = 0;
    if (snd_pcm_hw_params_malloc(&params) == 0) {
        if (snd_pcm_hw_params_any(pcm, params) >= 0 &&
            snd_pcm_hw_params_get_channels_max(params, &max) == 0)
            channels = max;
        snd_pcm_hw_params_free(params);
    }
    snd_pcm_close(pcm);
    return channels;
}

// Owned by the stream; the PortAudio callbacks see it through userData.
struct CallbackState {
    DataCallback on_data;
    ErrorCallback on_error;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::I16;
    std::atomic<bool> closing{false};
};

int on_pa_data(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user) {
    auto* state = static_cast<CallbackState*>(user);
    if (!input) return paContinue;
    std::size_t n = static_cast<std::size_t>(frames) * state->channels;
    if (state->format == SampleFormat::F32)
        state->on_data(SampleBlock{std::span<const float>(static_cast<const float*>(input), n)});
    else
        state->on_data(
            SampleBlock{std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), n)});
    return paContinue;
}

// PortAudio has no error callback. When its capture thread gives up (the pcm
// failed, the sound server went away) the stream finishes on its own; that is
// the stream error we report.
void on_pa_finished(void* user) {
    auto* state = static_cast<CallbackState*>(user);
    if (!state->closing.load())
        state->on_error("the input stream stopped delivering audio (device lost)");
}

class PortAudioStream final : public InputStream {
  public:
    PortAudioStream(std::shared_ptr<Library> library, PaStream* stream,
                    std::unique_ptr<CallbackState> state)
        : use_(std::move(library)), stream_(stream), state_(std::move(state)) {}
    // With a sound server that died, closing can block inside the ALSA plugin
    // (on its lost connection) for good. It runs without the library lock, so
    // a close that hangs cannot stall every other PortAudio call: the stream
    // is this object's alone, and the only shared thing Pa_CloseStream touches,
    // PortAudio's list of open streams, is left first thing, while a new open
    // waits for this recording's stop. The Use keeps the library from being
    // re-initialised under a close that never returns.
    ~PortAudioStream() override {
        state_->closing.store(true);
        Pa_CloseStream(stream_);
    }
    core::Result<void> play() override {
        std::lock_guard lock(pa_mutex());
        PaError e = Pa_StartStream(stream_);
        if (e != paNoError) return core::fail(pa_error_text(e));
        return {};
    }

  private:
    Library::Use use_;
    PaStream* stream_;
    std::unique_ptr<CallbackState> state_;
};

class PortAudioDevice final : public InputDevice {
  public:
    // Created with pa_mutex() held.
    PortAudioDevice(std::shared_ptr<Library> library, PaDeviceIndex index, std::string name)
        : library_(library), use_(std::move(library)), index_(index), name_(std::move(name)) {}

    core::Result<std::string> name() const override { return name_; }

    core::Result<InputConfig> default_input_config() const override {
        double rate = 0;
        int max_channels = 0;
        {
            std::lock_guard lock(pa_mutex());
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
            if (!info) return core::fail("the device is no longer available");
            rate = info->defaultSampleRate;
            max_channels = info->maxInputChannels;
        }
        if (max_channels < 1 || rate <= 0)
            return core::fail("the device has no input configuration");
        unsigned delivered =
            alsa_delivered_channels(alsa_pcm_name(name_)).value_or(unsigned(max_channels));
        InputConfig config;
        config.channels = static_cast<std::uint16_t>(
            std::clamp(std::min<unsigned>(delivered, max_channels), 1u, 2u));
        config.sample_rate = static_cast<std::uint32_t>(std::lround(rate));
        config.sample_format = SampleFormat::I16;
        return config;
    }

    core::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                  SampleFormat format,
                                                                  DataCallback on_data,
                                                                  ErrorCallback on_error) override {
        if (format != SampleFormat::I16 && format != SampleFormat::F32)
            return core::fail(fmt::format("sample format {} is not supported by PortAudio",
                                          sample_format_name(format)));
        auto state = std::make_unique<CallbackState>();
        state->on_data = std::move(on_data);
        state->on_error = std::move(on_error);
        state->channels = config.channels;
        state->format = format;

        std::lock_guard lock(pa_mutex());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) return core::fail("the device is no longer available");
        PaStreamParameters input{};
        input.device = index_;
        input.channelCount = config.channels;
        input.sampleFormat = format == SampleFormat::F32 ? paFloat32 : paInt16;
        input.suggestedLatency = info->defaultHighInputLatency;
        PaStream* stream = nullptr;
        PaError e = Pa_OpenStream(&stream, &input, nullptr, config.sample_rate,
                                  paFramesPerBufferUnspecified, paClipOff, on_pa_data, state.get());
        if (e != paNoError) return core::fail(pa_error_text(e));
        Pa_SetStreamFinishedCallback(stream, on_pa_finished);
        return std::unique_ptr<InputStream>(
            new PortAudioStream(library_, stream, std::move(state)));
    }

  private:
    std::shared_ptr<Library> library_;
    Library::Use use_;
    PaDeviceIndex index_;
    std::string name_;
};

// Lists only the devices of PortAudio's default host API (ALSA): the other
// APIs (OSS, JACK) repeat the same names, and a device chosen by its exact
// name is the first one listed under it.
class PortAudioHost final : public AudioHost {
  public:
    PortAudioHost() : library_(Library::shared()) {}

    std::shared_ptr<InputDevice> default_input_device() override {
        if (!library_->ready()) return nullptr;
        std::lock_guard lock(pa_mutex());
        if (!library_->ok()) return nullptr;
        PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice) return nullptr;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info || info->maxInputChannels < 1) return nullptr;
        return std::make_shared<PortAudioDevice>(library_, index, info->name ? info->name : "");
    }

    core::Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
        if (!library_->ready()) return core::fail(library_->not_ready_error());
        std::lock_guard lock(pa_mutex());
        if (!library_->ok()) return core::fail(library_->error());
        PaDeviceIndex count = Pa_GetDeviceCount();
        if (count < 0) return core::fail(pa_error_text(count));
        const PaHostApiIndex api = Pa_GetDefaultHostApi();
        std::vector<std::shared_ptr<InputDevice>> devices;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxInputChannels > 0 && info->hostApi == api)
                devices.push_back(
                    std::make_shared<PortAudioDevice>(library_, i, info->name ? info->name : ""));
        }
        return devices;
    }

    bool refresh_devices() override {
        if (!library_->ready()) return false;
        std::lock_guard lock(pa_mutex());
        return library_->refresh();
    }

    bool quiesce(std::chrono::milliseconds limit) override {
        // Every call that probes the sound system (the first initialisation,
        // a refresh, a listing, an open) holds the lock: once the first
        // initialisation has ended and the lock is free, none is running.
        return library_->quiesce(std::chrono::steady_clock::now() + limit);
    }

  private:
    std::shared_ptr<Library> library_;
};

}  // namespace

std::shared_ptr<AudioHost> make_portaudio_host() { return std::make_shared<PortAudioHost>(); }

}  // namespace orvane::platform::linux
