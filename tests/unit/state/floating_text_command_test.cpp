// The floating-text switch: stored, persisted and announced, and announced
// even when the settings file cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/floating_text.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/app_headless.hpp"
#include "settings/settings_storage.hpp"
#include "support/temp_dir.hpp"

namespace {

using orvane::platform::headless::HeadlessApp;
using orvane::platform::headless::RecordedEvent;
using orvane::settings::SettingsStorage;
using orvane::testing::TempDir;
namespace fs = std::filesystem;

// Runs the floating-text switch against a real settings store in a temporary folder and a headless
// app that records events. One call changes the value in memory, writes the file and announces the
// new value. The second test blocks the write and checks that the change in memory and the
// announcement still happen.
TEST(FloatingTextCommand, StoresPersistsAndAnnounces) {
    TempDir dir;
    const auto storage = SettingsStorage::load(dir.path());
    HeadlessApp app;
    orvane::commands::settings::set_show_text_in_floating_window(app, storage, true);
    EXPECT_TRUE(storage->get().show_text_in_floating_window);
    // A second store loaded from the same folder learns the value from the file, so this proves it
    // was written. It has to run before the next call switches the value off again.
    EXPECT_TRUE(SettingsStorage::load(dir.path())->get().show_text_in_floating_window);
    orvane::commands::settings::set_show_text_in_floating_window(app, storage, false);
    EXPECT_EQ(app.events(),
              (std::vector<RecordedEvent>{{"floating-text-visibility-changed", "true"},
                                          {"floating-text-visibility-changed", "false"}}));
}

TEST(FloatingTextCommand, AnnouncesEvenWhenTheFileCannotBeWritten) {
    TempDir dir;
    // The data folder is a regular file, so no settings.json can be made in it.
    const fs::path blocked = dir.path() / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // store is loaded.
    std::ofstream(blocked) << "x";
    // Loading from an unusable folder still has to give a working store, since the command needs
    // one.
    const auto storage = SettingsStorage::load(blocked);
    HeadlessApp app;
    // Started after the load, so that anything logged while loading cannot satisfy the check for
    // the failed write.
    orvane::core::logging::CaptureLog log;
    orvane::commands::settings::set_show_text_in_floating_window(app, storage, true);
    EXPECT_TRUE(storage->get().show_text_in_floating_window) << "the change stays in memory";
    EXPECT_FALSE(log.lines().empty()) << "the store logged its failed write";
    EXPECT_EQ(app.events(),
              (std::vector<RecordedEvent>{{"floating-text-visibility-changed", "true"}}));
}

}  // namespace
