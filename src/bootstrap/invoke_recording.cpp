/*
 * Serves the recording, text insertion, microphone list and Fn-key commands. The recording bodies
 * work on the managed state, while the Fn-key ones need neither state nor arguments. Listing
 * microphones first has to find a capture host, which may be managed on its own or belong to the
 * recorder.
 */
#include "bootstrap/invoke_recording.hpp"

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "commands/fn_key.hpp"
#include "commands/recording.hpp"
#include "core/json/writer.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace recording = ::orvane::commands::recording;
namespace fn_key = ::orvane::commands::fn_key;

namespace {

// The capture host the program runs on: the managed one, else the one the
// recorder was built on.
std::shared_ptr<platform::AudioHost> audio_host(const Call& call) {
    if (auto host = call.app()->state<platform::AudioHost>()) return host;
    // Reached only without a managed host; if the state is missing too, this throws rather than
    // returning null.
    const auto state = call.state();
    // Held until the return value is built, so the recorder cannot be replaced by another holder
    // of the mutex between the test and host(). The returned pointer keeps the host alive after
    // the unlock.
    std::lock_guard lock(state->recorder->mutex);
    return state->recorder->recorder ? state->recorder->recorder->host() : nullptr;
}

}  // namespace

Async start_recording(const Call& call) {
    auto state = call.state();
    platform::AppHandlePtr app = call.app();
    call.answer(co_await recording::start_recording(std::move(state), std::move(app)));
}

Async stop_recording(const Call& call) {
    auto state = call.state();
    platform::AppHandlePtr app = call.app();
    co_await recording::stop_recording(std::move(state), std::move(app));
    call.resolve_null();
}

Async get_recording_state(const Call& call) {
    auto state = call.state();
    // The awaited value is already JSON and only needs to be written compactly.
    call.resolve_json(
        core::json::to_compact(co_await recording::get_recording_state(std::move(state))));
}

Async insert_text(const Call& call) {
    const std::string text = call.text("text");
    auto state = call.state();
    call.answer(recording::insert_text(*state, text));
    // Makes this body a coroutine although it never suspends.
    co_return;
}

void get_input_devices(const Call& call) {
    const auto host = audio_host(call);
    if (!host) return call.reject("无法获取麦克风列表: no audio capture host");
    const auto devices = recording::get_input_devices(*host);
    if (!devices.ok()) return call.reject(devices.error());
    // Starts as an array, so no devices gives `[]`; a default-constructed value would be written
    // as `null`.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& device : devices.value()) list.push_back(audio::to_json(device));
    call.resolve_json(core::json::to_compact(list));
}

Async start_fn_key_monitor(const Call& call) {
    co_await fn_key::start_fn_key_monitor();
    call.resolve_null();
}

Async stop_fn_key_monitor(const Call& call) {
    co_await fn_key::stop_fn_key_monitor();
    call.resolve_null();
}

Async get_fn_key_state(const Call& call) {
    // co_await binds tighter than `?:`, so the awaited result picks the literal.
    call.resolve_json(co_await fn_key::get_fn_key_state() ? "true" : "false");
}

Async is_fn_key_available(const Call& call) {
    call.resolve_json(co_await fn_key::is_fn_key_available() ? "true" : "false");
}

}  // namespace orvane::bootstrap::invoke::bodies
