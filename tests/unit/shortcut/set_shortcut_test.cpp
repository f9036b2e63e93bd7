// The shortcut setting: registered before it is stored, the old binding put
// back when the new one is refused, `shortcut-changed` on success.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "application/services/shortcut_binding_registration.hpp"
#include "commands/shortcut_setting.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"
#include "support/sync_await.hpp"

namespace orvane::commands::settings {
namespace {

using core::logging::CaptureLog;
using testing::ShortcutFixture;
using testing::sync_await;

// Runs the set_shortcut command against a headless app and a recording shortcut service, then
// reads the results from the service's operation list, the settings store and the app's events.
// SetUp leaves Control+Space both stored and registered, so the tests start from a working binding
// and can watch it being dropped, replaced or put back. A joined Fn is refused before the service
// is touched; later failures go through unregister, a failed attempt and a restore. The constant
// is the refusal text shared by the direct validator test and the command test.
constexpr const char* fn_refusal = "暂不支持 Fn 与其他键组合，请使用纯 Fn 或不含 Fn 的快捷键";

TEST(FnCombination, OnlyFnJoinedToOtherKeysIsRefused) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"\u3000 \u00a0", true},
        {"Fn", true},
        {"\u2003Fn\u3000", true},
        {"Control+Space", true},
        {"fn+Control", true},  // case-sensitive
        {"Function+Space", true},
        {"Control+Fn", false},
        {"Fn+Space", false},
        {"Control + Fn + Space", false},
        {"Control+\u3000Fn\u00a0+Space", false},
        {"Fn+Fn", false},
        {"Fn+", false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text);
        const auto result = validate_fn_combination(text);
        EXPECT_EQ(result.ok(), accepted);
        // Only a refused result has an error to compare.
        if (!accepted) {
            EXPECT_EQ(result.error(), fn_refusal);
        }
    }
}

// GoogleTest builds a new object for each test, so the temporary folder, app and service are not
// shared between tests.
class SetShortcut : public ::testing::Test {
  protected:
    ShortcutFixture f;

    void SetUp() override {
        // The store and the service are filled separately, and the two must agree: the expected
        // "unregister Control+Space" relies on the old shortcut being known in both.
        f.state->settings->set_shortcut("Control+Space");
        ASSERT_TRUE(f.service->register_shortcut(f.shortcut("Control+Space")).ok());
        // Drops the "register Control+Space" made just above; otherwise the exact operation lists
        // in the tests would begin with it.
        f.service->clear_operations();
        f.app->clear();
    }
    core::Result<void> set(std::string text) {
        // Waits for the coroutine to finish, so the checks after a call see its final effects.
        return sync_await(set_shortcut(f.app, f.state, std::move(text)));
    }
    std::string settings_file() const {
        // If the file is missing, the result is an empty string, so a search in it fails the test
        // instead of throwing.
        std::ifstream in(f.dir.path() / "settings.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(SetShortcut, RegistersStoresAndAnnounces) {
    CaptureLog log;
    // The padding separates two views of one value: the service works with the parsed shortcut,
    // "Alt+Space", while settings, file and event keep the spaces.
    ASSERT_TRUE(set(" Alt+Space ").ok());
    EXPECT_EQ(f.service->operations(),
              (std::vector<std::string>{"unregister Control+Space", "register Alt+Space"}));
    // Stored exactly as received.
    EXPECT_EQ(f.state->settings->get().shortcut, " Alt+Space ");
    EXPECT_NE(settings_file().find("\"shortcut\": \" Alt+Space \""), std::string::npos);
    // Events are recorded as JSON text, so the quotation marks belong to the expected string.
    EXPECT_EQ(f.app->events_named("shortcut-changed"),
              (std::vector<std::string>{"\" Alt+Space \""}));
    for (const char* line : {"[Shortcut] set_shortcut called with: ' Alt+Space '",
                             "[Shortcut] Saving shortcut to settings",
                             "[Shortcut] Shortcut saved successfully: ' Alt+Space '",
                             "[Shortcut] Event 'shortcut-changed' emitted with: ' Alt+Space '"})
        EXPECT_TRUE(log.contains(spdlog::level::info, line)) << line;

    // A failed emit changes nothing else.
    f.app->set_emit_fails(true);
    // With emits refused the command still succeeds, stores the value and logs the same line, so
    // that line marks the attempt and not its delivery.
    ASSERT_TRUE(set("Alt+Space").ok());
    EXPECT_EQ(f.state->settings->get().shortcut, "Alt+Space");
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] Event 'shortcut-changed' emitted with: 'Alt+Space'"));
}

TEST_F(SetShortcut, RefusedRegistrationPutsTheOldOneBack) {
    // The three texts fail for different reasons: the service refuses the first, the parser the
    // second, and a lone Fn passes the combination check but is not available here. The parser's
    // own reason, unknown key name "Nope", is kept behind the command's prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Shift+F1", "注册快捷键失败: held by another program"},
        {"Control+Nope", "无效的快捷键: unknown key name \"Nope\""},
        {"Fn", "Fn 单键快捷键仅在 macOS 上可用"},
    };
    // The refusal is tied to this one shortcut, so registering Control+Space again still works.
    f.service->refuse(f.shortcut("Shift+F1"), "held by another program");
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        // The cases share one fixture. Each relies on the one before having put Control+Space
        // back, and needs an empty list for front() to be its own first operation.
        f.service->clear_operations();
        const auto result = set(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(f.service->operations().front(), "unregister Control+Space");
        EXPECT_EQ(f.service->operations().back(), "register Control+Space");
        EXPECT_EQ(f.service->registered(), (std::vector<std::string>{"Control+Space"}));
        EXPECT_EQ(f.state->settings->get().shortcut, "Control+Space");
        EXPECT_TRUE(f.app->events().empty());
    }
}

// A change that fails and cannot put the old shortcut back leaves none in
// service: the pages are told which and why, until a shortcut registers.
TEST_F(SetShortcut, AFailedChangeThatCannotRestoreTheOldOneIsAnnouncedUntilOneRegisters) {
    f.service->refuse(f.shortcut("Shift+F1"), "held by another program");
    // Set after SetUp has registered Control+Space, so the binding is live until the command gives
    // it up and then cannot be regained.
    f.service->refuse(f.shortcut("Control+Space"), "taken meanwhile");
    const auto result = set("Shift+F1");
    ASSERT_FALSE(result.ok());
    // The caller gets the reason the new shortcut failed; the reason the old one could not return
    // is carried by the registration payload below.
    EXPECT_EQ(result.error(), "注册快捷键失败: held by another program");
    const nlohmann::json failed = {
        {"failed", true}, {"shortcut", "Control+Space"}, {"reason", "taken meanwhile"}};
    EXPECT_EQ(application::services::shortcut_binding::registration(*f.app)->payload(), failed);
    auto events = f.app->events_named("shortcut-registration-changed");
    ASSERT_EQ(events.size(), 1u);
    // Parsed before comparing, so the key order of the event text does not matter here.
    EXPECT_EQ(nlohmann::json::parse(events[0]), failed);

    ASSERT_TRUE(set("Alt+Space").ok());
    EXPECT_EQ(application::services::shortcut_binding::registration(*f.app)->payload(),
              (nlohmann::json{{"failed", false}}));
    events = f.app->events_named("shortcut-registration-changed");
    // Events were not cleared in between, so the recovery notice is the second entry, at index 1.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(events[1]), (nlohmann::json{{"failed", false}}));
}

TEST_F(SetShortcut, FnCombinationIsRefusedBeforeAnythingIsUnregistered) {
    const auto result = set("Control + Fn");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), fn_refusal);
    // An empty list proves the order: had the check come after the unregister, "unregister
    // Control+Space" would be here.
    EXPECT_TRUE(f.service->operations().empty());
    EXPECT_EQ(f.state->settings->get().shortcut, "Control+Space");
    EXPECT_TRUE(f.app->events().empty());
}

TEST_F(SetShortcut, EmptyTextLeavesNoShortcutAndIsStored) {
    // The parser refuses empty text, yet the command succeeds, so empty has to be treated as "no
    // shortcut" and not as a parse failure.
    ASSERT_TRUE(set("").ok());
    EXPECT_EQ(f.service->operations(), (std::vector<std::string>{"unregister Control+Space"}));
    EXPECT_TRUE(f.service->registered().empty());
    EXPECT_EQ(f.state->settings->get().shortcut, "");
    EXPECT_EQ(f.app->events_named("shortcut-changed"), (std::vector<std::string>{"\"\""}));
}

TEST_F(SetShortcut, SameShortcutIsRegisteredAgainAndAnnounced) {
    // An unchanged value takes the full path too: the binding is dropped and made again, and the
    // event is sent.
    ASSERT_TRUE(set("Control+Space").ok());
    EXPECT_EQ(f.service->operations(),
              (std::vector<std::string>{"unregister Control+Space", "register Control+Space"}));
    EXPECT_EQ(f.app->events_named("shortcut-changed"),
              (std::vector<std::string>{"\"Control+Space\""}));
}

}  // namespace
}  // namespace orvane::commands::settings
