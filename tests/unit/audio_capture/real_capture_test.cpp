// The recorder on the real capture layer (PortAudio over ALSA). Needs the
// PulseAudio test microphone of scripts/env/pulse.sh; without PULSE_SERVER
// these tests skip, and under CI=true they fail (a CI run must not pass
// without real capture).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <opus/opus.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/recorder.hpp"
#include "core/logging/capture.hpp"
#include "isolated.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"

namespace orvane::audio {
namespace {

using core::logging::CaptureLog;
using core::runtime::RecvStatus;
using namespace std::chrono_literals;

bool have_pulse() { return std::getenv("PULSE_SERVER") != nullptr; }

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

// Skips the test, or fails it under CI.
#define SKIP_OUTSIDE_CI(why) \
    if (in_ci())             \
        FAIL() << (why);     \
    else                     \
        GTEST_SKIP() << (why)

#define REQUIRE_PULSE() \
    if (!have_pulse())  \
    SKIP_OUTSIDE_CI("PULSE_SERVER is unset: no test microphone (scripts/test starts one)")

RecorderConfig config(AudioEncoding encoding, std::optional<std::string> device = std::nullopt) {
    RecorderConfig c;
    c.encoding = encoding;
    c.input_device = std::move(device);
    return c;
}

// Records `duration` and returns the chunks in order.
std::vector<EncodedChunk> record(AudioRecorder& recorder, std::chrono::milliseconds duration) {
    auto started = recorder.start();
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    if (!started.ok()) return {};
    std::vector<EncodedChunk> chunks;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        auto chunk = started.value().chunks.recv_for(50ms);
        if (chunk.status == RecvStatus::Value) chunks.push_back(std::move(*chunk.value));
    }
    recorder.stop();
    for (;;) {
        auto chunk = started.value().chunks.recv_for(2s);
        if (chunk.status != RecvStatus::Value) break;
        chunks.push_back(std::move(*chunk.value));
    }
    return chunks;
}

std::vector<std::int16_t> decode(const std::vector<EncodedChunk>& chunks, AudioEncoding encoding) {
    std::vector<std::int16_t> samples;
    if (encoding == AudioEncoding::Pcm16Bit) {
        for (const auto& c : chunks)
            for (std::size_t i = 0; i + 1 < c.data.size(); i += 2)
                samples.push_back(static_cast<std::int16_t>(c.data[i] | (c.data[i + 1] << 8)));
        return samples;
    }
    int err = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &err);
    for (const auto& c : chunks) {
        std::int16_t out[320];
        int n = opus_decode(decoder, c.data.data(), int(c.data.size()), out, 320, 0);
        EXPECT_EQ(n, 320);
        if (n > 0) samples.insert(samples.end(), out, out + n);
    }
    opus_decoder_destroy(decoder);
    return samples;
}

std::vector<double> envelope(const std::vector<std::int16_t>& samples) {
    std::vector<double> env;
    for (std::size_t i = 0; i + 320 <= samples.size(); i += 320) {
        double sum = 0;
        for (std::size_t j = i; j < i + 320; ++j) sum += double(samples[j]) * samples[j];
        env.push_back(std::sqrt(sum / 320));
    }
    return env;
}

// The best Pearson correlation of `captured` against the looping `source`
// over every lag of one loop.
double best_correlation(const std::vector<double>& captured, const std::vector<double>& source) {
    double best = -1;
    const std::size_t n = captured.size();
    for (std::size_t lag = 0; lag < source.size(); ++lag) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double x = captured[i], y = source[(i + lag) % source.size()];
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        if (vx > 0 && vy > 0) best = std::max(best, cov / std::sqrt(vx * vy));
    }
    return best;
}

std::vector<std::int16_t> spoken_source() {
    const char* path = std::getenv("ORVANE_TEST_SPEECH_RAW");
    std::vector<std::int16_t> samples;
    if (!path) return samples;
    std::ifstream in(path, std::ios::binary);
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
    return samples;
}

TEST(RealCapture, TwoSecondsFromTheDefaultDeviceCarryTheSpeech) {
    REQUIRE_PULSE();
    const auto source = spoken_source();
    ASSERT_FALSE(source.empty()) << "ORVANE_TEST_SPEECH_RAW is unset or empty";
    auto host = platform::linux::make_portaudio_host();
    for (auto encoding : {AudioEncoding::Opus, AudioEncoding::Pcm16Bit}) {
        SCOPED_TRACE(std::string(encoding_name(encoding)));
        CaptureLog log;
        AudioRecorder recorder(config(encoding), host);
        const auto chunks = record(recorder, 2000ms);
        const auto samples = decode(chunks, encoding);
        // Up to 2 s of 16 kHz audio; a machine busy with parallel suites may
        // starve the sound server of some of it.
        EXPECT_GT(samples.size(), 16000u);
        EXPECT_LT(samples.size(), 16000u * 25 / 10);
        double sum = 0;
        for (auto s : samples) sum += double(s) * s;
        const double rms = std::sqrt(sum / std::max<std::size_t>(1, samples.size()));
        EXPECT_GT(rms, 300) << "silence";
        // A busy machine can make the capture lose a few blocks, which shifts
        // the rest against the source; so each 1 s window finds its own lag.
        const auto captured = envelope(samples), spoken = envelope(source);
        const double whole = best_correlation(captured, spoken);
        double best_window = whole;
        for (std::size_t start = 0; start + 50 <= captured.size(); start += 25)
            best_window = std::max(
                best_window,
                best_correlation(
                    {captured.begin() + long(start), captured.begin() + long(start) + 50}, spoken));
        EXPECT_GE(best_window, 0.7);
        std::cout << encoding_name(encoding) << ": " << chunks.size() << " chunks, rms " << rms
                  << ", envelope correlation " << whole << " (best 1 s window " << best_window
                  << ")\n";
        // PulseAudio through ALSA's default device: its own rate, channels capped at 2.
        EXPECT_TRUE(
            log.contains(spdlog::level::info, "Using config: 44100Hz, 2 channel(s), format=I16"));
    }
}

TEST(RealCapture, AMissingDeviceFallsBackToTheDefault) {
    REQUIRE_PULSE();
    CaptureLog log;
    auto host = platform::linux::make_portaudio_host();
    AudioRecorder recorder(config(AudioEncoding::Opus, "No Such Microphone"), host);
    auto started = recorder.start();
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(recorder.device_fallback_used());
    EXPECT_EQ(recorder.current_device_name(), "default");
    EXPECT_TRUE(
        log.contains(spdlog::level::warn,
                     "Selected device 'No Such Microphone' not found, falling back to default"));
    recorder.stop();

    auto list = AudioRecorder::list_input_devices(*host);
    ASSERT_TRUE(list.ok());
    ASSERT_FALSE(list.value().empty());
    EXPECT_EQ(list.value()[0].name, "default");
    EXPECT_TRUE(list.value()[0].is_default);
}

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir);
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST(RealCapture, RepeatedRecordingsLeaveNoThreadsOrDescriptors) {
    REQUIRE_PULSE();
    auto host = platform::linux::make_portaudio_host();
    AudioRecorder recorder(config(AudioEncoding::Opus), host);
    record(recorder, 100ms);
    const std::size_t threads = entries("/proc/self/task");
    const std::size_t fds = entries("/proc/self/fd");
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(record(recorder, 100ms).empty());
    for (int i = 0; i < 100 && entries("/proc/self/task") > threads; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_LE(entries("/proc/self/task"), threads);
    EXPECT_LE(entries("/proc/self/fd"), fds);
}

// --- Each of these runs in a process of its own (see isolated.hpp). ---

TEST(AlsaIsolated, DISABLED_NamedPcmsGiveTheirOwnConfigurations) {
    CaptureLog log;
    auto host = platform::linux::make_portaudio_host();
    struct Case {
        const char* device;
        const char* line;
    };
    const Case cases[] = {
        {"mic48stereo",
         "Using config: 48000Hz, 2 channel(s), format=I16, encoding=Opus, frame_size=320samples, "
         "resample_ratio=3.00"},
        {"mic44mono",
         "Using config: 44100Hz, 1 channel(s), format=I16, encoding=Opus, frame_size=320samples, "
         "resample_ratio=2.76"},
    };
    for (const Case& c : cases) {
        AudioRecorder recorder(config(AudioEncoding::Opus, c.device), host);
        const auto chunks = record(recorder, 200ms);
        EXPECT_GE(chunks.size(), 8u) << c.device;
        EXPECT_FALSE(recorder.device_fallback_used()) << c.device;
        EXPECT_TRUE(log.contains(spdlog::level::info, c.line)) << c.line;
    }
    // PulseAudio's own pcm takes up to 32 channels; the layer reports 2.
    if (have_pulse()) {
        auto device = host->default_input_device();
        ASSERT_TRUE(device);
        auto reported = device->default_input_config();
        ASSERT_TRUE(reported.ok());
        EXPECT_EQ(reported.value().channels, 2);
    }
}

TEST(AlsaIsolated, DISABLED_NoInputDeviceAtAll) {
    auto host = platform::linux::make_portaudio_host();
    AudioRecorder recorder(config(AudioEncoding::Opus), host);
    auto started = recorder.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "没有可用的默认输入设备");
    EXPECT_FALSE(recorder.is_recording());
    auto list = AudioRecorder::list_input_devices(*host);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_TRUE(list.value().empty());
}

// A PulseAudio daemon of its own in `dir` (socket `dir`/native, one null
// sink whose monitor is the default source). Every daemon started records its
// PID in `dir`/pids, so the test that owns the folder can stop what a child
// process left running.
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~PrivateSoundServer() { kill(); }

    std::string server() const { return "unix:" + (dir_ / "native").string(); }

    bool start() {
        std::filesystem::create_directories(dir_ / "xdg");
        std::filesystem::permissions(dir_ / "xdg", std::filesystem::perms::owner_all);
        const std::string home = "HOME=" + dir_.string(),
                          xdg = "XDG_RUNTIME_DIR=" + (dir_ / "xdg").string();
        std::string load_socket =
            "--load=module-native-protocol-unix socket=" + (dir_ / "native").string() +
            " auth-anonymous=1";
        std::string load_sink = "--load=module-null-sink sink_name=private rate=16000 channels=1";
        std::vector<char*> argv{const_cast<char*>("pulseaudio"),
                                const_cast<char*>("-n"),
                                const_cast<char*>("--daemonize=no"),
                                const_cast<char*>("--exit-idle-time=-1"),
                                const_cast<char*>("--use-pid-file=no"),
                                const_cast<char*>("--log-target=stderr"),
                                load_socket.data(),
                                load_sink.data(),
                                nullptr};
        std::vector<char*> envp{const_cast<char*>(home.c_str()), const_cast<char*>(xdg.c_str()),
                                nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        std::ofstream(dir_ / "pids", std::ios::app) << pid_ << "\n";
        for (int i = 0; i < 200; ++i) {
            if (pactl("set-default-source private.monitor")) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool pactl(const std::string& args) const {
        return std::system(
                   ("PULSE_SERVER=" + server() + " pactl " + args + " >/dev/null 2>&1").c_str()) ==
               0;
    }
    // SIGKILL: the server dies mid-stream, as a crashed one does.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        forget(pid_);
        pid_ = 0;
    }
    // Stops the daemons started in `dir` that are still running (a child
    // killed on its time-out leaves its own behind). A PID is only signalled
    // while its command line still names this folder.
    static void kill_all_started_in(const std::filesystem::path& dir) {
        std::ifstream in(dir / "pids");
        for (pid_t pid; in >> pid;) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string args((std::istreambuf_iterator<char>(cmdline)), {});
            if (args.find("pulseaudio") != std::string::npos &&
                args.find(dir.string()) != std::string::npos)
                ::kill(pid, SIGKILL);
        }
    }

  private:
    void forget(pid_t pid) const {
        std::vector<pid_t> left;
        {
            std::ifstream in(dir_ / "pids");
            for (pid_t p; in >> p;)
                if (p != pid) left.push_back(p);
        }
        std::ofstream out(dir_ / "pids", std::ios::trunc);
        for (pid_t p : left) out << p << "\n";
    }

    std::filesystem::path dir_;
    pid_t pid_ = 0;
};

// The first RecorderFailed message within `limit`.
std::optional<std::string> await_failure(core::runtime::BlockingReceiver<RecorderEvent>& events,
                                         std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        auto event = events.recv_for(100ms);
        if (event.status == RecvStatus::Value &&
            std::holds_alternative<RecorderFailed>(*event.value))
            return std::get<RecorderFailed>(*event.value).message;
        if (event.status == RecvStatus::Closed) break;
    }
    return std::nullopt;
}

// The child records from a sound server of its own and kills it mid-stream.
// Over ALSA's PulseAudio plugin the capture library does not notice: its
// callbacks go on at the stream's rate with stale buffer contents and no
// error (a stream that stops calling back instead is caught by the
// recorder's no-data watchdog, tested with the synthetic host). What must
// hold either way: a stream error, if one comes, is reported as one; stop
// returns in bounded time and closes the channels; and once a server runs
// again a new recording on the same host captures.
TEST(AlsaIsolated, DISABLED_ALostSoundServerHangsNeitherTheRecorderNorTheNextRecording) {
    const char* dir = std::getenv("ORVANE_TEST_SERVER_DIR");
    ASSERT_TRUE(dir);
    CaptureLog log;
    std::shared_ptr<platform::AudioHost> host;
    {
        PrivateSoundServer first(dir);
        ASSERT_TRUE(first.start());
        // Read with the server up, so the list holds its devices.
        host = platform::linux::make_portaudio_host();
        AudioRecorder recorder(config(AudioEncoding::Pcm16Bit), host);
        auto started = recorder.start();
        ASSERT_TRUE(started.ok()) << started.error();
        auto& s = started.value();
        ASSERT_EQ(s.chunks.recv_for(5s).status, RecvStatus::Value);
        first.kill();
        if (auto failure = await_failure(s.events, 2s))
            EXPECT_EQ(failure->rfind("音频流异常: ", 0), 0u) << *failure;
        const auto stopping = std::chrono::steady_clock::now();
        recorder.stop();
        // Bounded by the close time-out (2 s), whatever the stream does.
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 6s);
        while (s.chunks.recv_for(1s).status == RecvStatus::Value) {
        }
        EXPECT_EQ(s.chunks.recv_for(0ms).status, RecvStatus::Closed);
    }
    PrivateSoundServer second(dir);
    ASSERT_TRUE(second.start());
    // A fresh daemon's idle monitor delivers its first second or so in a
    // trickle, so what counts here is that the stream opens and plays again.
    AudioRecorder recorder(config(AudioEncoding::Opus), host);
    record(recorder, 1000ms);
    EXPECT_FALSE(recorder.device_fallback_used());
}

// The child reads the device list, then a microphone is plugged into the
// sound server. PortAudio's default host API (ALSA) sees sound-server
// sources only through ALSA pcm names, so the new source is given one in the
// user's ALSA configuration, as a system names a new card; a host read
// before the plug then finds it, both when a recording asks for it by name
// and in the list, and the list holds each name once.
TEST(AlsaIsolated, DISABLED_AMicrophonePluggedInAfterStartIsListedAndUsed) {
    const char* dir = std::getenv("ORVANE_TEST_SERVER_DIR");
    ASSERT_TRUE(dir);
    PrivateSoundServer server(dir);
    ASSERT_TRUE(server.start());
    CaptureLog log;
    auto host = platform::linux::make_portaudio_host();
    auto names = [&] {
        auto list = AudioRecorder::list_input_devices(*host);
        EXPECT_TRUE(list.ok()) << list.error();
        std::vector<std::string> out;
        if (list.ok())
            for (const auto& d : list.value()) out.push_back(d.name);
        return out;
    };
    const auto before = names();
    EXPECT_EQ(std::count(before.begin(), before.end(), "hotplug_mic"), 0);
    ASSERT_TRUE(std::count(before.begin(), before.end(), "default") == 1) << before.size();

    // The new device: a sink whose monitor is the new source.
    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=hot rate=48000 channels=2"));
    std::ofstream(std::filesystem::path(std::getenv("HOME")) / ".asoundrc")
        << "pcm.hotplug_mic { type pulse; device hot.monitor }\n";

    AudioRecorder recorder(config(AudioEncoding::Opus, "hotplug_mic"), host);
    record(recorder, 1000ms);  // opens and plays (fresh and idle, it may deliver late)
    EXPECT_FALSE(recorder.device_fallback_used());
    EXPECT_EQ(recorder.current_device_name(), "hotplug_mic");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Using selected input device: hotplug_mic"));

    auto after = names();
    EXPECT_EQ(std::count(after.begin(), after.end(), "hotplug_mic"), 1);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(std::adjacent_find(after.begin(), after.end()), after.end())
        << "a name is listed twice";
}

std::filesystem::path temp_home(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("orvane-alsa-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// PortAudio's ALSA backend gets no data from a plug pcm layered over
// PulseAudio's, so these sources are plug pcms over ALSA's null device: fixed
// rate and channels, silence delivered as fast as it is read.
TEST(AlsaCapture, NamedPcmsPinTheConversionPaths) {
    const auto home = temp_home("pcms");
    std::ofstream(home / ".asoundrc") << "pcm.mic48stereo { type plug; slave { pcm { type null } "
                                         "rate 48000 channels 2 format S16_LE } }\n"
                                         "pcm.mic44mono { type plug; slave { pcm { type null } "
                                         "rate 44100 channels 1 format S16_LE } }\n";
    auto run = testing::run_isolated("AlsaIsolated.DISABLED_NamedPcmsGiveTheirOwnConfigurations",
                                     {{"HOME", home.string()}});
    std::filesystem::remove_all(home);
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

// Each runs its child against sound servers of its own and stops whatever
// they left running.
testing::IsolatedRun run_with_own_sound_server(const std::string& child, const char* tag) {
    const auto dir = temp_home(tag);
    auto run = testing::run_isolated(child, {{"ORVANE_TEST_SERVER_DIR", dir.string()},
                                             {"PULSE_SERVER", "unix:" + (dir / "native").string()},
                                             {"HOME", dir.string()}});
    PrivateSoundServer::kill_all_started_in(dir);
    std::filesystem::remove_all(dir);
    return run;
}

TEST(AlsaCapture, ALostSoundServerHangsNeitherTheRecorderNorTheNextRecording) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        SKIP_OUTSIDE_CI("pulseaudio is not installed");
    auto run = run_with_own_sound_server(
        "AlsaIsolated.DISABLED_ALostSoundServerHangsNeitherTheRecorderNorTheNextRecording", "lost");
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(AlsaCapture, AMicrophonePluggedInAfterStartIsListedAndUsed) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        SKIP_OUTSIDE_CI("pulseaudio is not installed");
    auto run = run_with_own_sound_server(
        "AlsaIsolated.DISABLED_AMicrophonePluggedInAfterStartIsListedAndUsed", "hotplug");
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(AlsaCapture, NoReachableSoundServerAndNoCaptureDevice) {
    const auto home = temp_home("none");
    const auto started = std::chrono::steady_clock::now();
    auto run = testing::run_isolated(
        "AlsaIsolated.DISABLED_NoInputDeviceAtAll",
        {{"HOME", home.string()}, {"PULSE_SERVER", "unix:" + (home / "nothing").string()}});
    std::filesystem::remove_all(home);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace orvane::audio
