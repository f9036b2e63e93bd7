// The recording and Fn-key commands as the dispatcher runs them, and the
// stop's time-out, against the same program as the shortcut tests.
#include <future>

#include "application/services/recording_service_stop.hpp"
#include "bootstrap/invoke.hpp"
#include "fixture.hpp"

namespace dictation_test {
namespace {

using Level = spdlog::level::level_enum;

// What call() hands back: on success the body is the JSON result, "null" when there is none; on
// failure it is the bare message the tests compare.
struct Answer {
    bool ok = false;
    std::string body;
};

class Commands : public Dictation {
  protected:
    // Sends one command through the dispatcher as the settings window would and blocks the test
    // thread until its reply, for 10 s at most. No reply in that time gives ok false with "<no
    // answer>", which fails a comparison instead of hanging the test.
    Answer call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        // A promise throws when it is set a second time, so the flag lets the first reply through
        // and drops later ones. Both are shared with the reply's closure, since a reply may come
        // after the wait below has given up.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        orvane::platform::Invocation invocation;
        invocation.command = command;
        invocation.payload = std::move(payload);
        invocation.window_label = "settings";
        invocation.app = app;
        invocation.reply = orvane::platform::Reply([promise, answered](bool ok, std::string body) {
            if (!answered->exchange(true)) promise->set_value(Answer{ok, std::move(body)});
        });
        EXPECT_TRUE(orvane::bootstrap::invoke::invoke_handler(invocation)) << command;
        auto future = promise->get_future();
        if (future.wait_for(10s) != std::future_status::ready) return {false, "<no answer>"};
        return future.get();
    }
    void connect() {
        const auto answer = call("connect_to_server");
        ASSERT_TRUE(answer.ok) << answer.body;
    }
};

TEST_F(Commands, StartAndStopRecordingRunADictationOverTheOpenConnection) {
    connect();
    const auto started = call("start_recording");
    EXPECT_TRUE(started.ok && started.body == "null") << started.body;
    EXPECT_EQ(call("get_recording_state").body, R"({"state":"recording"})");
    EXPECT_EQ(call("start_recording").body, "录音状态切换中，请稍候");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(call("stop_recording").body, "null");
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }));
    EXPECT_EQ(call("get_recording_state").body, R"({"state":"idle"})");
    // The command path neither remembers the target nor shows the panel.
    EXPECT_EQ(text->remember_calls(), 0);
    EXPECT_EQ(states(),
              (std::vector<std::string>{"recording", "stopping", "processing", "idle", "idle"}));
    EXPECT_TRUE(microphone_closed());
    EXPECT_EQ(call("stop_recording").body, "null");  // idle: accepted, nothing happens
}

TEST_F(Commands, StartWithoutAConnectionFailsAndLeavesNoCaptureOpen) {
    const auto answer = call("start_recording");
    EXPECT_EQ(answer.body, "启动录音失败");
    EXPECT_FALSE(answer.ok);
    // The error clears itself after 300 ms, but wait_state searches the events recorded so far, so
    // it finds the error even when idle has already followed.
    ASSERT_TRUE(wait_state("error:录音连接不可用，无法开始会话"));
    EXPECT_TRUE(microphone_closed());
    ASSERT_TRUE(wait_state("idle"));
    EXPECT_EQ(call("get_recording_state").body, R"({"state":"idle"})");
}

TEST_F(Commands, InsertTextAndDevicesAndTheFnKey) {
    EXPECT_EQ(call("insert_text", {{"text", "hello"}}).body, "null");
    EXPECT_EQ(call("insert_text", {{"text", ""}}).body, "null");
    // The empty text reaches the inserter too; it is not filtered out on the way.
    EXPECT_EQ(text->inserted(), (std::vector<std::string>{"hello", ""}));
    text->set_insert_answer(false);
    EXPECT_EQ(call("insert_text", {{"text", "x"}}).body, "Failed to insert text");
    EXPECT_FALSE(call("insert_text").ok);

    EXPECT_EQ(call("get_input_devices").body, R"([{"name":"Mic","is_default":true}])");
    host->set_list_error("no sound server");
    EXPECT_EQ(call("get_input_devices").body, "无法获取麦克风列表: no sound server");

    EXPECT_EQ(call("start_fn_key_monitor").body, "null");
    EXPECT_EQ(call("start_fn_key_monitor").body, "null");
    // Both starts are accepted, and each logs the notice.
    EXPECT_EQ(log.count(Level::info, "[FnKey] Fn key monitoring not available on this platform"),
              2u);
    EXPECT_EQ(call("stop_fn_key_monitor").body, "null");
    EXPECT_EQ(call("get_fn_key_state").body, "false");
    EXPECT_EQ(call("is_fn_key_available").body, "false");
}

class SlowStart : public Commands {
  protected:
    // The flag has to be set in the constructor, because SetUp reads it; the test then adds its
    // own slow microphone.
    SlowStart() { with_microphone = false; }
};

// The stop wins over the start still opening the microphone: the recorder
// is stopped, the start gives up, and nothing records afterwards.
TEST_F(SlowStart, StopRecordingWhileStartingStopsTheRecorder) {
    host->add_device(slow_microphone(400ms), true);
    connect();
    // call() blocks until its reply, so the start runs on a thread of its own while this one sends
    // the stop within the 400 ms the microphone takes to open.
    auto started = std::async(std::launch::async, [this] { return call("start_recording"); });
    // The command's start emits no "starting" event, as the list in the first test shows, so the
    // session itself is polled instead of using wait_state.
    ASSERT_TRUE(wait_kind(Kind::Starting));
    EXPECT_EQ(call("stop_recording").body, "null");
    EXPECT_EQ(started.get().body, "启动录音失败");
    ASSERT_TRUE(wait_kind(Kind::Idle));
    EXPECT_TRUE(microphone_closed());
    const auto all = states();
    EXPECT_EQ(std::count(all.begin(), all.end(), "recording"), 0) << ::testing::PrintToString(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), "processing"), 1) << ::testing::PrintToString(all);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(kind(), Kind::Idle);
    EXPECT_EQ(host->live_streams(), 0u);
    dictate();
}

// A time-out belongs to the dictation whose stop armed it; its own shows the
// time-out's error, which clears itself like every error.
TEST_F(Commands, AnEarlierTimeOutLeavesALaterDictationProcessing) {
    using orvane::application::services::Dictation;
    // Puts the session into Processing by hand, with no recording behind it, and keeps its
    // dictation to name it in the time-outs below. The lock is held until the lambda ends.
    auto dictation = run([this]() -> asio::awaitable<std::shared_ptr<Dictation>> {
        auto session = co_await state->recording_state->lock();
        session->begin_starting();
        session->state = orvane::application::services::RecordingState::processing();
        co_return session->dictation;
    });
    run([&]() -> asio::awaitable<bool> {
        // The id one below the session's stands for an earlier dictation. Its 1 ms passes at once,
        // yet the session has to stay in Processing.
        co_await orvane::application::services::recording_service::processing_timeout(
            state->recording_state, app, std::make_shared<Dictation>(dictation->id() - 1), 1ms);
        co_return true;
    });
    EXPECT_EQ(kind(), Kind::Processing);
    run([&]() -> asio::awaitable<bool> {
        // With the session's own dictation the time-out takes effect. The checks after it do not
        // wait, so the coroutine must return only once the error has been shown and reset to idle.
        co_await orvane::application::services::recording_service::processing_timeout(
            state->recording_state, app, dictation, 1ms);
        co_return true;
    });
    EXPECT_EQ(kind(), Kind::Idle);
    EXPECT_EQ(states().back(), "idle");
    EXPECT_EQ(states()[states().size() - 2], "error:处理超时，未收到识别结果");
    EXPECT_TRUE(dictation->timed_out());
    EXPECT_EQ(app->window_requests().back(), (headless::WindowRequest{"hide", "main", ""}));
}

}  // namespace
}  // namespace dictation_test
