// The shortcut binding: the setting's text turned into a registration with the
// global-shortcut service, swapped and restored.
#include <gtest/gtest.h>

#include "application/services/shortcut_binding.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"
#include "support/sync_await.hpp"

namespace orvane::application::services::shortcut_binding {
namespace {

using bootstrap::shortcuts::restore_shortcut_binding;

using core::logging::CaptureLog;
using testing::ShortcutFixture;
using testing::sync_await;

TEST(ShortcutBinding, ParsesTheSettingText) {
    // Outer white space is trimmed, including the no-break and ideographic spaces. A part is
    // dropped when it is "Fn" after trimming, so " Fn " goes but "fn" and "FN" stay. "Fn + "
    // leaves only an empty part and becomes none, whereas the empty part inside "Control++Space"
    // is kept and the text passes through unchanged.
    const std::vector<std::pair<std::string, ShortcutBinding>> cases = {
        {"", ShortcutBinding::none()},
        {" \t\u00a0\u3000", ShortcutBinding::none()},
        {"Fn", ShortcutBinding::fn_key()},
        {"  Fn  ", ShortcutBinding::fn_key()},
        {"Control+Space", ShortcutBinding::standard("Control+Space")},
        {"  Control+Space\u3000", ShortcutBinding::standard("Control+Space")},
        // Parts keep their inner blanks; only Fn parts are dropped.
        {"Control + Space", ShortcutBinding::standard("Control + Space")},
        {"Fn+Control+Space", ShortcutBinding::standard("Control+Space")},
        {"Control+ Fn +Space", ShortcutBinding::standard("Control+Space")},
        {"Fn+Fn", ShortcutBinding::none()},
        {"Fn + ", ShortcutBinding::none()},
        {"fn+Control+Space", ShortcutBinding::standard("fn+Control+Space")},
        {"FN", ShortcutBinding::standard("FN")},
        {"Control++Space", ShortcutBinding::standard("Control++Space")},
    };
    for (const auto& [text, binding] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_shortcut_binding(text), binding);
    }
    // The outer blanks go first, then the split at "+" gives "Fn", "Control " and " Space". "Fn"
    // is dropped and the blanks beside the inner "+" remain.
    EXPECT_EQ(shortcut_keys_without_fn(" Fn+Control + Space "),
              (std::vector<std::string>{"Control ", " Space"}));
}

TEST(ShortcutBinding, EmptySettingFallsBackToControlSpace) {
    CaptureLog log;
    settings::AppSettings settings;
    settings.shortcut = "";
    EXPECT_EQ(load_shortcut_setting(settings), "Control+Space");
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] Loading settings - shortcut='', is_empty=true"));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] No shortcut configured, using default: Control+Space"));
    // White space is content.
    settings.shortcut = " ";
    // Only a truly empty setting gets the default. A blank one is returned as it is, and the
    // binding parser then reads blank text as none, so it means no shortcut rather than
    // Control+Space.
    EXPECT_EQ(load_shortcut_setting(settings), " ");
    EXPECT_TRUE(log.contains(spdlog::level::info, "[Shortcut] Using configured shortcut:  "));
}

// Takes one fixture through a parser failure, a service failure and a success. The first two
// return different prefixes, which tell whether the text or the service was at fault.
TEST(ShortcutBinding, RegisterReportsParserAndServiceFailures) {
    ShortcutFixture f;
    CaptureLog log;
    // "Foo" is no key name, so the parser's reason is returned behind its prefix, with the
    // offending part quoted.
    const auto bad = register_global_shortcut(*f.app, "Control+Foo");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "无效的快捷键: unknown key name \"Foo\"");
    EXPECT_TRUE(log.contains(
        spdlog::level::err, "[Shortcut] Failed to parse shortcut 'Control+Foo': unknown key name"));

    // The refusal holds for this one shortcut, so Alt+Space can still be registered on the same
    // service below.
    f.service->refuse(f.shortcut("Control+Space"), "held by an input method");
    const auto refused = register_global_shortcut(*f.app, "Control+Space");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "注册快捷键失败: held by an input method");
    EXPECT_TRUE(
        log.contains(spdlog::level::err,
                     "[Shortcut] Failed to register global shortcut: held by an input method"));

    // Lower case and blanks around "+" are accepted. The log quotes the text as given, while the
    // service lists the normalised "Alt+Space".
    ASSERT_TRUE(register_global_shortcut(*f.app, "alt + space").ok());
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] Attempting to parse shortcut string: 'alt + space'"));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] Parsed shortcut successfully: Alt+Space (modifiers: Alt"));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] Successfully registered global shortcut: alt + space"));
    // Only the successful call left an entry; neither failed attempt did.
    EXPECT_EQ(f.service->registered(), (std::vector<std::string>{"Alt+Space"}));

    // Without a service the registration is refused, never a crash.
    auto bare = std::make_shared<platform::headless::HeadlessApp>();
    EXPECT_EQ(register_global_shortcut(*bare, "Control+Space").error(),
              "注册快捷键失败: no global shortcut service is running");
    // There is no result to check: the call only has to return without a service present.
    unregister_global_shortcut(*bare, "Control+Space");
}

TEST(ShortcutBinding, UnregisterOnlyLogs) {
    ShortcutFixture f;
    CaptureLog log;
    // Text that cannot be parsed never reaches the service, so its list of operations must still
    // be empty. That is checked before the next call, which does parse.
    unregister_global_shortcut(*f.app, "Control+Foo");
    EXPECT_TRUE(f.service->operations().empty());
    // Parses, but was never registered. The service's complaint ends up as a debug line and
    // nothing more.
    unregister_global_shortcut(*f.app, "Control+Space");
    EXPECT_TRUE(log.contains(spdlog::level::debug,
                             "[Shortcut] Failed to unregister standard shortcut 'Control+Space': "
                             "Control+Space is not registered"));
}

// One swap: the setting before and after, the calls the service should see, the returned error and
// what is in service at the end.
struct ApplyCase {
    std::string old_text;
    std::string new_text;
    // In call order. A refused registration is recorded too, with " -> refused" after it.
    std::vector<std::string> operations;
    std::string error;  // empty = success
    // Empty after a failed swap, because the old shortcut is not put back.
    std::vector<std::string> registered;
};

TEST(ShortcutBinding, ApplySwapsOldForNew) {
    // The old shortcut is unregistered before the new one is tried, even when both are the same.
    // If the new one is then refused, unreadable or plain "Fn", nothing is left in service. An old
    // text that names no registrable shortcut, such as "Fn" or "Control+Bogus", causes no
    // unregister call.
    const std::vector<ApplyCase> cases = {
        {"", "Control+Space", {"register Control+Space"}, "", {"Control+Space"}},
        {"Control+Space",
         "Alt+Space",
         {"unregister Control+Space", "register Alt+Space"},
         "",
         {"Alt+Space"}},
        {"Control+Space",
         "Control+Space",
         {"unregister Control+Space", "register Control+Space"},
         "",
         {"Control+Space"}},
        {"Control+Space", "", {"unregister Control+Space"}, "", {}},
        {"Fn", "Alt+Space", {"register Alt+Space"}, "", {"Alt+Space"}},
        {"Control+Space", "Fn", {"unregister Control+Space"}, "Fn 单键快捷键仅在 macOS 上可用", {}},
        {"Control+Space",
         "Fn+Alt+Space",
         {"unregister Control+Space", "register Alt+Space"},
         "",
         {"Alt+Space"}},
        {"Control+Space",
         "Control+Bogus",
         {"unregister Control+Space"},
         "无效的快捷键: unknown key name \"Bogus\"",
         {}},
        {"Control+Bogus", "Alt+Space", {"register Alt+Space"}, "", {"Alt+Space"}},
        {"Control+Space",
         "Shift+F1",
         {"unregister Control+Space", "register Shift+F1 -> refused"},
         "注册快捷键失败: taken",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_text + " -> " + c.new_text);
        ShortcutFixture f;
        // Set for every case but it takes effect only in the one that asks for Shift+F1.
        f.service->refuse(f.shortcut("Shift+F1"), "taken");
        // Puts the old shortcut in service directly, as an earlier run would have left it. An old
        // text of "", "Fn" or "Control+Bogus" does not parse, so those cases start with nothing
        // registered.
        if (const auto old = platform::parse_shortcut(parse_shortcut_binding(c.old_text).text);
            old.ok()) {
            ASSERT_TRUE(f.service->register_shortcut(old.value()).ok());
        }
        // Forgets the registration just made for the preparation, so the operations compared below
        // come from the swap alone.
        f.service->clear_operations();

        const auto result = sync_await(apply_shortcut_binding(f.app, c.old_text, c.new_text));
        EXPECT_EQ(result.ok() ? "" : result.error(), c.error);
        EXPECT_EQ(f.service->operations(), c.operations);
        EXPECT_EQ(f.service->registered(), c.registered);
    }
}

TEST(ShortcutBinding, RestoreRegistersTheStoredShortcutOrTheDefault) {
    ShortcutFixture f;
    CaptureLog log;
    // At start-up an empty setting means the default, so Control+Space is registered. Applying an
    // empty new text, as in the table above, only unregisters the old one.
    f.state->settings->set_shortcut("");
    ASSERT_TRUE(sync_await(restore_shortcut_binding(f.app, f.state)).ok());
    EXPECT_EQ(f.service->operations(), (std::vector<std::string>{"register Control+Space"}));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[Shortcut] No shortcut configured, using default: Control+Space"));

    // A second fixture, so the operations checked below do not include the registration made by
    // the first.
    ShortcutFixture g;
    g.state->settings->set_shortcut("Control+Shift+F12");
    g.service->refuse(g.shortcut("Control+Shift+F12"), "taken");
    // The failure is returned to the caller here.
    const auto refused = sync_await(restore_shortcut_binding(g.app, g.state));
    EXPECT_EQ(refused.error(), "注册快捷键失败: taken");
    EXPECT_EQ(g.service->operations(),
              (std::vector<std::string>{"register Control+Shift+F12 -> refused"}));
}

// The pages learn whether the shortcut is in service from the record (read
// when they load) and its event: the start-up's outcome with the service's
// own reason, the parser's for a text it cannot read.
TEST(ShortcutBinding, RestoreRecordsWhetherTheShortcutIsInService) {
    // A success carries only the flag, a failure also the stored text and the reason. That reason
    // is the bare one from the parser or the service, without the prefix that the returned error
    // has.
    struct Case {
        const char* stored;
        const char* refusal;  // null: the service takes it
        // In nlohmann's brace syntax a list made up only of pairs that start with a string becomes
        // an object, so each payload needs its double braces, even with a single key.
        nlohmann::json payload;
    };
    const Case cases[] = {
        {"Control+Space", nullptr, {{"failed", false}}},
        {"Control+Space",
         "Control+Space is already taken by another program (BadAccess)",
         {{"failed", true},
          {"shortcut", "Control+Space"},
          {"reason", "Control+Space is already taken by another program (BadAccess)"}}},
        {"Control+Nope",
         nullptr,
         {{"failed", true}, {"shortcut", "Control+Nope"}, {"reason", "unknown key name \"Nope\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ShortcutFixture f;
        f.state->settings->set_shortcut(c.stored);
        // Scripted before the restore, which asks the service only once the stored text has been
        // parsed. The "Control+Nope" row fails at the parser and needs no refusal.
        if (c.refusal) f.service->refuse(f.shortcut(c.stored), c.refusal);
        (void)sync_await(restore_shortcut_binding(f.app, f.state));
        // The record is filled in on success as well, so a page that loads later can read the
        // outcome without having seen an event.
        EXPECT_EQ(registration(*f.app)->payload(), c.payload);
        const auto events = f.app->events_named("shortcut-registration-changed");
        if (c.payload["failed"] == true) {
            // Exactly one event per failed restore, checked before the first entry is read.
            ASSERT_EQ(events.size(), 1u);
            // The event arrives as text and is compared after parsing, so the order of its keys
            // does not matter.
            EXPECT_EQ(nlohmann::json::parse(events[0]), c.payload);
        } else {
            // Nothing to announce: the pages start from "in service".
            EXPECT_TRUE(events.empty());
        }
    }
}

}  // namespace
}  // namespace orvane::application::services::shortcut_binding
