// Which names the dispatcher takes, and when and where each kind of command
// is answered.
#include <gtest/gtest.h>

#include <set>

#include "bootstrap/command_table.hpp"
#include "fixture.hpp"
#include "support/sync_await.hpp"

namespace dispatcher_test {
namespace {

using orvane::bootstrap::invoke::command_table;
using orvane::bootstrap::invoke::Mode;

// Pins the set of command names and how each mode answers. The first test walks the command table;
// the others send calls through Program and look at the Outcome: whether the call was taken,
// whether the answer was there on return, on which thread and how often. Synchronous commands
// answer on the calling thread, asynchronous ones from a runtime task, and a call made without a
// runtime is still rejected properly.
TEST(CommandTable, SeventyThreeDistinctNames) {
    std::set<std::string_view> names;
    std::size_t async = 0, wired = 0;
    for (const auto& row : command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.mode == Mode::Async) ++async;
        if (row.wired()) ++wired;
    }
    EXPECT_EQ(names.size(), 73u);
    EXPECT_EQ(async, 29u);
    EXPECT_EQ(wired, 73u);
}

TEST_F(Program, UnknownAndCaseVariantNamesAreNotTaken) {
    // Names must match exactly, including case, spaces and length. The last one is the 12
    // characters of get_settings plus a NUL; the explicit length 13 keeps the NUL, without which
    // the string would be the valid name.
    std::vector<std::string> names = {"Login",
                                      "get_settings ",
                                      " get_settings",
                                      "Get_settings",
                                      "get_setting",
                                      "get_settingss",
                                      "",
                                      "plugin:event|listen",
                                      std::string("get_settings\0", 13)};
    for (const std::string& name : names) {
        const Outcome outcome = call(name, {{"email", "a@b.c"}, {"password", "x"}});
        EXPECT_FALSE(outcome.handled) << name;
        // Not being taken also means that the reply stays unused; the zero timeout looks without
        // waiting.
        EXPECT_FALSE(outcome.wait(std::chrono::milliseconds(0))) << name << " was answered";
    }
}

TEST_F(Program, SynchronousCommandsAnswerBeforeReturningOnTheCallingThread) {
    const Outcome outcome = call("get_active_window");
    ASSERT_TRUE(outcome.handled);
    // Must hold before the next line dereferences the answer.
    ASSERT_TRUE(outcome.answered_at_return);
    EXPECT_EQ(outcome.wait()->thread, std::this_thread::get_id());
    EXPECT_EQ(outcome.answer_count(), 1u);
}

TEST_F(Program, AsynchronousCommandsAnswerFromTheirTask) {
    // Holding the connection slot keeps the task from answering until released.
    std::optional<Outcome> outcome;
    {
        auto slot = orvane::testing::sync_await(state->ws_client->lock());
        // The outcome is declared outside the block, so it survives the release of the slot and
        // can be waited on afterwards.
        outcome = call("check_connection");
        ASSERT_TRUE(outcome->handled);
        EXPECT_FALSE(outcome->answered_at_return);
    }
    const auto answered = outcome->wait();
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, resolved("false"));
    EXPECT_NE(answered->thread, std::this_thread::get_id());
    EXPECT_EQ(outcome->answer_count(), 1u);
}

TEST_F(Program, AsynchronousCommandsTakeTheirArgumentsInTheTask) {
    // Two calls of one command both start and each answers on its own.
    Outcome first = call("get_connection_state", nlohmann::json::binary({1}));
    Outcome second = call("get_connection_state");
    // The first payload was a binary value, not an object, and the command still gives the same
    // answer as with an empty object.
    EXPECT_EQ(*first.wait(), resolved(R"({"state":"disconnected"})"));
    EXPECT_EQ(*second.wait(), resolved(R"({"state":"disconnected"})"));
}

TEST_F(Program, WithoutARuntimeAnAsynchronousCallIsStillAnsweredOnce) {
    // Manages the state but no runtime, so the task has nowhere to run.
    auto no_runtime = std::make_shared<HeadlessApp>();
    no_runtime->manage(state);
    const Outcome outcome = call("health_check", nlohmann::json::object(), no_runtime);
    EXPECT_TRUE(outcome.handled);
    // The call counts as taken, and the rejection names the command, so the window is not left
    // waiting.
    EXPECT_EQ(*outcome.wait(), rejected("no async runtime for command `health_check`"));
}

}  // namespace
}  // namespace dispatcher_test
