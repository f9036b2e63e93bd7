#pragma once

#include <memory>

#include "application/state/app_state.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/global_shortcut_recording.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// A headless application with the recording shortcut service as managed
// state, and an AppState whose settings store lives in a temporary folder.
struct ShortcutFixture {
    TempDir dir;
    std::shared_ptr<platform::headless::HeadlessApp> app =
        std::make_shared<platform::headless::HeadlessApp>();
    std::shared_ptr<platform::headless::RecordingGlobalShortcut> service =
        std::make_shared<platform::headless::RecordingGlobalShortcut>();
    std::shared_ptr<application::state::AppState> state;

    ShortcutFixture() {
        app->manage<platform::GlobalShortcut>(service);
        AppStateOptions options;
        options.stores.settings = settings::SettingsStorage::load(dir.path());
        state = make_app_state(std::move(options));
    }

    static platform::Shortcut shortcut(std::string_view text) {
        return platform::parse_shortcut(text).value();
    }
};

}  // namespace orvane::testing
