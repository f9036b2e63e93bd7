#include "bootstrap/app.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "api_client/api_client.hpp"
#include "app_config/app_context.hpp"
#include "app_config/embedded_ui.hpp"
#include "application/state/app_state.hpp"
#include "audio/audio_encoding.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/invoke.hpp"
#include "core/fs/data_dir.hpp"
#include "core/fs/ensure_dir.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"
#include "platform/linux/credentials_libsecret.hpp"
#include "platform/windows.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::bootstrap::app {
namespace {

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

application::state::LoadedStores load_stores(const std::filesystem::path& data_dir) {
    application::state::LoadedStores stores;
    stores.token_storage = std::make_shared<token_storage::TokenStorage>(
        data_dir, std::make_shared<platform::linux::LibsecretCredentialStore>());
    stores.history = history::history_load(data_dir);
    stores.settings = settings::SettingsStorage::load(data_dir);
    stores.vocabulary = vocabulary::VocabularyStorage::load(data_dir);
    stores.power_modes = power_mode::PowerModeStorage::load(data_dir);
    stores.api_client = std::make_shared<api_client::ApiClient>(stores.settings->get().server_url);
    return stores;
}

}  // namespace

int run(int argc, char** argv) {
    const bool automation = has_flag(argc, argv, "--automation");
    const auto data_dir = core::fs::data_dir();
    if (auto made = core::fs::ensure_dir(data_dir); !made.ok()) {
        std::fprintf(stderr, "orvane: %s\n", made.error().c_str());
    }
    try {
        core::logging::init(data_dir / "logs", core::logging::directives_from_env());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane: logging unavailable: %s\n", e.what());
    }

    const auto context =
        app_config::build_app_context_on_large_stack(app_config::embedded_ui_assets());
    auto stores = load_stores(data_dir);
    auto settings = stores.settings;

    auto desktop = platform::make_desktop_app(
        context, platform::DesktopOptions{data_dir, automation, &invoke::invoke_handler}, argc,
        argv);

    auto runtime = std::make_shared<core::runtime::Runtime>();
    auto audio_host = platform::linux::make_portaudio_host();
    auto make_recorder = [settings, audio_host]() -> std::shared_ptr<audio::AudioRecorder> {
        const auto snapshot = settings->get();
        audio::RecorderConfig config;
        config.input_device = snapshot.input_device;
        config.sample_rate = 16000;
        config.frame_duration_ms = 20;
        config.channels = 1;
        config.encoding = audio::encoding_from_setting(snapshot.audio_encoding);
        return std::make_shared<audio::AudioRecorder>(std::move(config), audio_host);
    };
    // The text inserter arrives with the input layer; until then none.
    auto make_text_input = []() -> std::shared_ptr<text_input::TextInput> { return nullptr; };
    desktop->manage(
        application::state::AppState::build(std::move(stores), make_recorder, make_text_input));
    desktop->manage(runtime);

    desktop->create_windows();
    const int status = desktop->run();
    runtime->stop();
    core::logging::flush();
    return status;
}

}  // namespace orvane::bootstrap::app
