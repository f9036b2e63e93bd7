#include "bootstrap/app.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_config/app_context.hpp"
#include "app_config/embedded_ui.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/exit_steps.hpp"
#include "bootstrap/invoke.hpp"
#include "bootstrap/second_instance.hpp"
#include "bootstrap/setup.hpp"
#include "bootstrap/stores.hpp"
#include "bootstrap/window_events.hpp"
#include "core/fs/data_dir.hpp"
#include "core/fs/ensure_dir.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/fatal_notice.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"
#include "platform/linux/credentials_libsecret.hpp"
#include "platform/linux/global_shortcut_x11.hpp"
#include "platform/linux/single_instance_unix.hpp"
#include "platform/linux/text_input_x11.hpp"
#include "platform/process.hpp"
#include "platform/windows.hpp"
#include "updater/package_file.hpp"

namespace orvane::bootstrap::app {
namespace {

// A fatal error ends the process with this status after one line on stderr.
constexpr int kFatalStatus = 101;
// A later launch that another instance of its data folder did not take.
constexpr int kNotHandedOverStatus = 1;

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::app");
    return logger;
}

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

platform::SecondLaunch this_launch(int argc, char** argv) {
    platform::SecondLaunch launch;
    for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
    std::error_code ec;
    launch.cwd = std::filesystem::current_path(ec).string();
    return launch;
}

int fatal(const std::string& message) {
    log()->error("{}", message);
    core::logging::flush();
    std::fprintf(stderr, "orvane: %s\n", message.c_str());
    return kFatalStatus;
}

// A start that fails before the log is open: the line goes to standard
// error and, for a user who started the program from a menu, onto the
// desktop.
int fatal_before_log(const std::string& message) {
    const std::string line = "orvane: " + message;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    platform::show_fatal_notice(line);
    return kFatalStatus;
}

// Another instance holds the data folder but took no hand-over: this launch
// ends rather than run beside it, and says so where the user looks.
int not_handed_over(const std::filesystem::path& data_dir, const std::string& error) {
    const std::string message = "Another instance is running for the data folder " +
                                data_dir.string() + " but did not answer: " + error;
    std::fprintf(stderr, "orvane: %s\n", message.c_str());
    // Only appends to the day's log; no store of the running instance is touched.
    try {
        core::logging::init(data_dir / "logs", core::logging::directives_from_env());
        log()->error("{}", message);
        core::logging::flush();
    } catch (const std::exception&) {
        // The line on stderr is all there is then.
    }
    return kNotHandedOverStatus;
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, app_config::configured_build_info()); }

int run(int argc, char** argv, const app_config::BuildInfo& build) {
    // Before anything can replace the executable: a restart runs this path.
    const auto image =
        std::make_shared<platform::ProcessImage>(platform::current_process_image(argc, argv));
    const auto data_dir = core::fs::data_dir();

    // One instance per data folder, decided before anything else: a later
    // launch must not write a log line or load (and so rewrite) a store of the
    // running one.
    auto claim = platform::linux::claim_single_instance(platform::linux::instance_places(data_dir),
                                                        this_launch(argc, argv));
    switch (claim.kind) {
        case platform::InstanceClaim::Kind::HandedOver:
            return 0;
        case platform::InstanceClaim::Kind::Unanswered:
            return not_handed_over(data_dir, claim.error);
        case platform::InstanceClaim::Kind::Primary:
        case platform::InstanceClaim::Kind::Unguarded:
            break;
    }

    if (auto made = core::fs::ensure_dir(data_dir); !made.ok())
        return fatal_before_log("cannot create " + data_dir.string() + ": " + made.error());
    try {
        core::logging::init(data_dir / "logs", core::logging::directives_from_env());
    } catch (const std::exception& e) {
        return fatal_before_log(e.what());
    }
    if (claim.kind == platform::InstanceClaim::Kind::Unguarded) {
        log()->warn("Single-instance check unavailable, running unguarded: {}", claim.error);
    } else if (!claim.error.empty()) {
        log()->warn("Later launches cannot reach this instance: {}", claim.error);
    }
    log()->info("Orvane {} starting", build.version);
    // A download cut short by the end of a process stays next to the
    // executable. Instances of other data folders share that folder and may
    // be downloading there right now: each download holds a lock on its file,
    // and only unlocked ones are removed.
    updater::remove_leftover_packages(image->executable);

    // Only the guard's holder knows that no other instance is saving into the folder.
    const auto guard = claim.kind == platform::InstanceClaim::Kind::Primary
                           ? core::fs::DataFolderGuard::Held
                           : core::fs::DataFolderGuard::NotHeld;

    auto runtime = std::make_shared<core::runtime::Runtime>();
    const auto context =
        app_config::build_app_context_on_large_stack(app_config::embedded_ui_assets(), build);

    // Filled in below, before the loop runs the setup.
    struct Deferred {
        std::optional<application::state::LoadedStores> stores;
        std::shared_ptr<platform::AudioHost> audio_host;
    };
    const auto deferred = std::make_shared<Deferred>();
    platform::DesktopOptions options;
    options.data_dir = data_dir;
    options.automation = has_flag(argc, argv, "--automation");
    options.invoke = &invoke::invoke_handler;
    options.on_window_event = &window_events::on_window_event;
    options.setup = [deferred, runtime](const std::shared_ptr<platform::DesktopApp>& app) {
        const setup::SetupPlatform setup_platform{runtime, deferred->audio_host,
                                                  &platform::linux::make_x11_text_input};
        return setup::setup_app(app, std::move(*deferred->stores), setup_platform);
    };

    auto desktop = platform::make_desktop_app(context, std::move(options), argc, argv);
    // The capture library probes the sound system at its first use (the
    // tray's first microphone read, once a page has loaded), and only after
    // the framework's start: a display that cannot be opened ends the process
    // inside that start, and a process that ends in the middle of the probe
    // can leave the sound system's shared state locked (see `quiesce`).
    deferred->audio_host = platform::linux::make_portaudio_host();
    // The global-shortcut service, with no shortcut and no handler yet: the
    // setup restores the stored binding.
    desktop->manage<platform::GlobalShortcut>(
        std::make_shared<platform::linux::X11GlobalShortcut>());
    desktop->manage(runtime);
    desktop->manage(image);
    // Run on the way out: after the loop below, and by a restart before its exec.
    const auto steps = exit_steps::make_exit_steps(desktop, deferred->audio_host);
    desktop->manage(steps);
    if (claim.guard) {
        std::weak_ptr<platform::DesktopApp> weak = desktop;
        claim.guard->listen([weak](platform::SecondLaunch launch) {
            auto app = weak.lock();
            if (!app) return;
            app->run_on_main([weak, launch = std::move(launch)] {
                if (auto app = weak.lock())
                    second_instance::on_second_instance(*app, launch.args, launch.cwd);
            });
        });
    }

    desktop->create_windows();
    // The shown window's page now loads in a web process that takes a few
    // hundred milliseconds to start, and the setup is the loop's first work:
    // the stores load meanwhile, not before the page could start loading.
    deferred->stores = stores::load_stores(
        data_dir, std::make_shared<platform::linux::LibsecretCredentialStore>(), guard);
    const int status = desktop->run();
    if (status == platform::DesktopApp::kSetupFailed) {
        const int code = fatal("Failed to setup app: " + desktop->setup_error());
        // A failed setup may leave tasks behind; nothing of them is wanted now,
        // but the sound system's probe must not be cut off in its middle.
        exit_steps::quiesce_audio(*deferred->audio_host);
        std::_Exit(code);
    }
    steps->run();
    // Tasks still parked on the runtime's timers (the connection's heartbeat
    // among them) hold the application, which holds the runtime: destroyed
    // now, they let it go with the end of this function, and its state with it.
    runtime->shutdown();
    // The last lines reach the disk before the process ends.
    core::logging::flush();
    return status;
}

}  // namespace orvane::bootstrap::app
