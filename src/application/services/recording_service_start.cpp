#include "application/services/recording_service_start.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>
#include <variant>

#include "application/services/asr_enhancement.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/recording_service_release.hpp"
#include "application/services/session_failure.hpp"
#include "application/services/settings_service.hpp"
#include "audio/audio_encoding.hpp"
#include "audio/recorder.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"
#include "infra/audio/pipeline.hpp"
#include "network/message_records.hpp"
#include "network/websocket_client.hpp"
#include "settings/settings_storage.hpp"
#include "vocabulary/vocabulary_hints.hpp"

namespace orvane::application::services::recording_service {

namespace asio = boost::asio;
using Kind = RecordingState::Kind;

namespace {

constexpr std::size_t kPipelineCapacity = 32;
// Room for the recorder's status events on their way to the watch.
constexpr std::size_t kStatusRelayCapacity = 64;

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::recording_service");
    return logger;
}

std::string encoding_for_service(const std::string& setting) {
    return setting == "opus" ? "opus" : "pcm_16bit";
}

struct OpenedRecorder {
    std::optional<audio::AudioRecorder::Started> started;
    std::shared_ptr<audio::AudioRecorder> recorder;
    std::string error;
    bool device_fallback_used = false;
    std::optional<std::string> device_name;
};

// One hold of the recorder's mutex for everything that decides what the
// start opens, so no rebuild or other start falls in between.
OpenedRecorder open_recorder(const state::AppState& state, const DictationPtr& dictation) {
    OpenedRecorder out;
    std::lock_guard lock(state.recorder->mutex);
    if (state.recorder->recorder && state.recorder->recorder->is_recording()) {
        // Only a dictation that is over can have left it running (a new one
        // starts from idle, completed or error): its capture ends here.
        log()->warn("Recorder still running for an earlier dictation; stopping it first");
        state.recorder->recorder->stop();
    }
    // A microphone or encoding changed while the recorder was busy could not
    // rebuild it then; this start is the first moment it is free.
    if (settings_service::rebuild_stale_recorder_locked(*state.settings, *state.recorder))
        log()->info("AudioRecorder recreated for the audio settings changed during a recording");
    out.recorder = state.recorder->recorder;
    if (!out.recorder) {
        out.error = "no audio recorder";
        return out;
    }
    auto result = out.recorder->start();
    if (!result.ok()) {
        out.error = result.error();
        return out;
    }
    out.started.emplace(std::move(result).value());
    note_recorder_opened(*state.recorder, dictation);
    out.device_fallback_used = out.recorder->device_fallback_used();
    out.device_name = out.recorder->current_device_name();
    return out;
}

// The recorder's start blocks for seconds (the sound system's first probe
// on a busy machine, then up to 2 s for the stream), and a rebuild or a
// leftover stop waits for a recording thread to end: all of it runs on a
// thread of its own, so the runtime's threads go on serving every other task.
asio::awaitable<OpenedRecorder> open_recorder_off_runtime(std::shared_ptr<state::AppState> state,
                                                          DictationPtr dictation) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(OpenedRecorder)>(
        [](auto handler, std::shared_ptr<state::AppState> state, DictationPtr dictation) {
            std::thread([handler = std::move(handler), state = std::move(state),
                         dictation = std::move(dictation)]() mutable {
                OpenedRecorder opened = open_recorder(*state, dictation);
                auto executor = asio::get_associated_executor(handler);
                asio::dispatch(
                    executor, [handler = std::move(handler), opened = std::move(opened)]() mutable {
                        std::move(handler)(std::move(opened));
                    });
            }).detach();
        },
        asio::use_awaitable, std::move(state), std::move(dictation));
}

// True while the session is still the start of `dictation`.
asio::awaitable<bool> still_starting(const SessionLockPtr& session, const DictationPtr& dictation) {
    auto locked = co_await session->lock();
    co_return locked->dictation == dictation && locked->state.kind == Kind::Starting;
}

}  // namespace

network::RecordingContext build_recording_context(const state::AppState& state) {
    const auto snapshot = state.settings->get();
    const auto encoding = encoding_for_service(snapshot.audio_encoding);
    log()->info("[AudioEncoding] Sending encoding to server: {}", encoding);

    network::RecordingContext context;
    context.audio_context.encoding = encoding;
    context.asr_context.language = snapshot.asr_language;
    std::optional<network::VocabularyContext> vocabulary;
    if (state.vocabulary) {
        auto built = vocabulary::build_vocabulary_context(*state.vocabulary);
        if (!built.names.empty() || !built.terms.empty() || !built.corrections.is_null() ||
            !built.abbreviations.is_null())
            vocabulary = std::move(built);
    }
    context.vocabulary_context = vocabulary;
    context.ai_provider = snapshot.preferred_ai_provider;
    context.ai_model = snapshot.preferred_ai_model;
    context.asr_provider = snapshot.preferred_asr_provider;
    if (state.power_modes)
        context.asr_enhancement = build_asr_enhancement(*state.power_modes, vocabulary);
    return context;
}

asio::awaitable<StartOutcome> start_session(std::shared_ptr<state::AppState> state,
                                            platform::AppHandlePtr app) {
    const SessionLockPtr session = state->recording_state;
    const auto executor = co_await asio::this_coro::executor;
    DictationPtr dictation;
    {
        auto locked = co_await session->lock();
        dictation = locked->dictation;
    }

    OpenedRecorder opened = co_await open_recorder_off_runtime(state, dictation);
    if (!opened.started) {
        log()->error("Failed to start recording: {}", opened.error);
        // The error stays until the next start: no reset follows. (The
        // options are named: a braced temporary inside a co_await
        // expression is destroyed twice by g++ 12.)
        session_failure::Options options{.show_panel = false,
                                         .reset = session_failure::Reset::Never,
                                         .dictation = dictation,
                                         .release = nullptr};
        co_await session_failure::fail(app, session, "failed_to_start_recording",
                                       std::move(options));
        co_return StartOutcome{};
    }
    StartOutcome outcome;
    outcome.device_fallback_used = opened.device_fallback_used;
    outcome.device_name = opened.device_name;

    spawn_recorder_watch(executor, std::move(opened.started->events), session, app, state->recorder,
                         dictation);
    infra::audio::Pipeline pipeline = infra::audio::start_audio_pipeline(
        executor, std::move(opened.started->chunks), kPipelineCapacity);
    const network::RecordingContext context = build_recording_context(*state);

    // The connection slot stays locked from the check through the send, so
    // the request goes to the client that was looked at.
    std::string failure;
    bool gave_up = false;
    std::shared_ptr<network::WebSocketClient> client;
    {
        auto slot = co_await state->ws_client->lock();
        client = *slot;
        if (!client) {
            failure = "录音连接不可用，无法开始会话";
        } else if (!co_await still_starting(session, dictation)) {
            gave_up = true;
        } else {
            network::JsonMessage start;
            start.type = "start_recording";
            start.data = network::to_value(context);
            if (!co_await client->send_json(start)) failure = "启动录音会话失败，无法发送开始请求";
        }
        if (!failure.empty()) co_await fail_session(app, session, failure, dictation);
    }
    if (!failure.empty() || gave_up) {
        // Closing the pipeline first lets its thread drop what is still on its way.
        { const auto closed = std::move(pipeline.chunks); }
        stop_recorder(*state->recorder, dictation);
        co_return outcome;
    }

    auto [done_signal, done] = infra::audio::make_forwarding_done();
    dictation->set_streaming(client, done);
    core::runtime::spawn(executor,
                         [chunks = std::move(pipeline.chunks), dropped = pipeline.dropped_frames,
                          app, ws = state->ws_client, session, recorder = state->recorder,
                          signal = std::move(done_signal), dictation,
                          options = infra::audio::ForwarderOptions::for_encoding(
                              opened.recorder->config().encoding ==
                              audio::AudioEncoding::Opus)]() mutable -> asio::awaitable<void> {
                             co_await forward_audio(
                                 std::move(chunks), std::move(dropped), std::move(app),
                                 std::move(ws), std::move(session), std::move(recorder),
                                 std::move(signal), std::move(dictation), options);
                         });

    bool recording = false;
    {
        auto locked = co_await session->lock();
        // Only a session that is still starting becomes recording: a stop or a
        // failure that came meanwhile wins.
        if (locked->dictation == dictation && locked->state.kind == Kind::Starting) {
            outcome.stop_after_start = locked->mark_recording();
            events::emit_recording_state_changed(*app, locked->state);
            recording = true;
        }
    }
    if (!recording) {
        // Only this start's own capture: a later dictation may record already.
        stop_recorder(*state->recorder, dictation);
        outcome.stop_after_start = false;
        co_return outcome;
    }
    outcome.started = true;
    co_return outcome;
}

asio::awaitable<void> forward_audio(core::runtime::Receiver<infra::audio::AudioBytes> chunks,
                                    std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames,
                                    platform::AppHandlePtr app,
                                    std::shared_ptr<state::WsClientSlot> ws_client,
                                    SessionLockPtr session,
                                    std::shared_ptr<state::RecorderSlot> recorder,
                                    infra::audio::ForwardingDoneSignal done, DictationPtr dictation,
                                    infra::audio::ForwarderOptions options) {
    infra::audio::ForwardingTarget target;
    target.current_client =
        [ws_client]() -> asio::awaitable<std::optional<infra::audio::SendAudio>> {
        std::shared_ptr<network::WebSocketClient> client;
        {
            auto slot = co_await ws_client->lock();
            client = *slot;
        }
        if (!client) co_return std::nullopt;
        infra::audio::SendAudio send = [client](infra::audio::AudioBytes bytes) {
            return client->send_audio(std::move(bytes));
        };
        co_return send;
    };
    target.fail_session = [app, session, recorder,
                           dictation](std::string message) -> asio::awaitable<void> {
        co_await fail_session(app, session, std::move(message), dictation, recorder);
    };
    co_await infra::audio::forward_audio(std::move(chunks), std::move(dropped_frames),
                                         std::move(target), std::move(done), options);
}

asio::awaitable<void> watch_recorder_thread(
    core::runtime::BlockingReceiver<audio::RecorderEvent> events, SessionLockPtr session,
    platform::AppHandlePtr app, std::shared_ptr<state::RecorderSlot> recorder,
    DictationPtr dictation) {
    // The recorder's status channel is a blocking one: a thread of its own
    // waits on it and hands each event over, so the watch waits without
    // polling and without holding a runtime thread. The thread ends with the
    // channel, when the recording thread has ended.
    const auto executor = co_await asio::this_coro::executor;
    auto [relay, relayed] =
        core::runtime::make_channel<audio::RecorderEvent>(executor, kStatusRelayCapacity);
    std::thread([events = std::move(events), relay = std::move(relay)]() mutable {
        while (auto event = events.recv()) {
            // Only a flood of stream errors fills it; the first one fails
            // the session, the rest change nothing.
            (void)relay.try_send(std::move(*event));
        }
    }).detach();
    while (auto next = co_await relayed.recv()) {
        auto& event = *next;
        if (const auto* failed = std::get_if<audio::RecorderFailed>(&event)) {
            co_await fail_session(app, session, failed->message, dictation, recorder);
        } else if (std::holds_alternative<audio::RecorderEnded>(event)) {
            co_await fail_session(app, session, "录音线程已意外退出", dictation);
        }
    }
}

void spawn_recorder_watch(const asio::any_io_executor& executor,
                          core::runtime::BlockingReceiver<audio::RecorderEvent> events,
                          SessionLockPtr session, platform::AppHandlePtr app,
                          std::shared_ptr<state::RecorderSlot> recorder, DictationPtr dictation) {
    core::runtime::spawn(executor,
                         [events = std::move(events), session = std::move(session),
                          app = std::move(app), recorder = std::move(recorder),
                          dictation = std::move(dictation)]() mutable -> asio::awaitable<void> {
                             co_await watch_recorder_thread(std::move(events), std::move(session),
                                                            std::move(app), std::move(recorder),
                                                            std::move(dictation));
                         });
}

}  // namespace orvane::application::services::recording_service
