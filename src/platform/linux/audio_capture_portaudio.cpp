#include "platform/linux/audio_capture_portaudio.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

namespace orvane::platform::linux {
namespace {

// PortAudio is not thread-safe outside the stream callback: every other call
// goes through this one lock.
std::mutex& pa_mutex() {
    static std::mutex m;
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
            if (auto set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, symbol))) set(silent_jack_message);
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

// Keeps PortAudio initialised while anything taken from the host lives.
struct Session {
    bool ok = false;
    std::string error;
    Session() {
        silence_library_noise();
        std::lock_guard lock(pa_mutex());
        PaError e = Pa_Initialize();
        ok = e == paNoError;
        if (!ok) error = pa_error_text(e);
    }
    ~Session() {
        if (!ok) return;
        std::lock_guard lock(pa_mutex());
        Pa_Terminate();
    }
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
        if (snd_pcm_hw_params_any(pcm, params) >= 0 && snd_pcm_hw_params_get_channels_max(params, &max) == 0)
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
        state->on_data(SampleBlock{std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), n)});
    return paContinue;
}

// PortAudio has no error callback. When its capture thread gives up (the pcm
// failed, the sound server went away) the stream finishes on its own; that is
// the stream error we report.
void on_pa_finished(void* user) {
    auto* state = static_cast<CallbackState*>(user);
    if (!state->closing.load()) state->on_error("the input stream stopped delivering audio (device lost)");
}

class PortAudioStream final : public InputStream {
public:
    PortAudioStream(std::shared_ptr<Session> session, PaStream* stream, std::unique_ptr<CallbackState> state)
        : session_(std::move(session)), stream_(stream), state_(std::move(state)) {}
    ~PortAudioStream() override {
        state_->closing.store(true);
        std::lock_guard lock(pa_mutex());
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }
    core::Result<void> play() override {
        std::lock_guard lock(pa_mutex());
        PaError e = Pa_StartStream(stream_);
        if (e != paNoError) return core::fail(pa_error_text(e));
        return {};
    }

private:
    std::shared_ptr<Session> session_;
    PaStream* stream_;
    std::unique_ptr<CallbackState> state_;
};

class PortAudioDevice final : public InputDevice {
public:
    PortAudioDevice(std::shared_ptr<Session> session, PaDeviceIndex index, std::string name)
        : session_(std::move(session)), index_(index), name_(std::move(name)) {}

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
        if (max_channels < 1 || rate <= 0) return core::fail("the device has no input configuration");
        unsigned delivered = alsa_delivered_channels(alsa_pcm_name(name_)).value_or(unsigned(max_channels));
        InputConfig config;
        config.channels = static_cast<std::uint16_t>(std::clamp(std::min<unsigned>(delivered, max_channels), 1u, 2u));
        config.sample_rate = static_cast<std::uint32_t>(std::lround(rate));
        config.sample_format = SampleFormat::I16;
        return config;
    }

    core::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                  DataCallback on_data,
                                                                  ErrorCallback on_error) override {
        if (format != SampleFormat::I16 && format != SampleFormat::F32)
            return core::fail(fmt::format("sample format {} is not supported by PortAudio", sample_format_name(format)));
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
        PaError e = Pa_OpenStream(&stream, &input, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                  paClipOff, on_pa_data, state.get());
        if (e != paNoError) return core::fail(pa_error_text(e));
        Pa_SetStreamFinishedCallback(stream, on_pa_finished);
        return std::unique_ptr<InputStream>(new PortAudioStream(session_, stream, std::move(state)));
    }

private:
    std::shared_ptr<Session> session_;
    PaDeviceIndex index_;
    std::string name_;
};

class PortAudioHost final : public AudioHost {
public:
    PortAudioHost() : session_(std::make_shared<Session>()) {}

    std::shared_ptr<InputDevice> default_input_device() override {
        if (!session_->ok) return nullptr;
        std::lock_guard lock(pa_mutex());
        PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice) return nullptr;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info || info->maxInputChannels < 1) return nullptr;
        return std::make_shared<PortAudioDevice>(session_, index, info->name ? info->name : "");
    }

    core::Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
        if (!session_->ok) return core::fail(session_->error);
        std::lock_guard lock(pa_mutex());
        PaDeviceIndex count = Pa_GetDeviceCount();
        if (count < 0) return core::fail(pa_error_text(count));
        std::vector<std::shared_ptr<InputDevice>> devices;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxInputChannels > 0)
                devices.push_back(std::make_shared<PortAudioDevice>(session_, i, info->name ? info->name : ""));
        }
        return devices;
    }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<AudioHost> make_portaudio_host() { return std::make_shared<PortAudioHost>(); }

}  // namespace orvane::platform::linux
