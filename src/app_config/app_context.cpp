/*
 * Combines fixed product data with the values of one build into the immutable application context:
 * windows, content policy, plugin settings, package data and the compiled permissions.
 * `build_app_context` does the work and throws on an invalid version.
 * `build_app_context_on_large_stack` runs it on a thread with a bigger stack, waits for it and
 * ends the process on failure, so its caller always receives a usable pointer.
 */
#include "app_config/app_context.hpp"

#include <pthread.h>

#include <boost/url/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app_config/window_icon.hpp"
#include "updater/semver.hpp"

namespace orvane::app_config {
namespace {

constexpr const char* dev_url = "http://localhost:5174/";

// The served policy before completion; the per-serve nonces and the script
// hashes are added by the app protocol.
constexpr const char* content_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: asset: http://asset.localhost; font-src 'self'; "
    "connect-src 'self' ws://localhost:* wss://*.orvane.example https://*.orvane.example "
    "https://*.orvane-hosting.example https://*.orvane-voice.example https://*.orvane-api.example "
    "http://localhost:*;";

// The labels "main" and "settings" must match those in `app_capability`, which grants its
// permissions by window label.
std::vector<platform::WindowConfig> window_table() {
    platform::WindowConfig panel;
    panel.label = "main";
    panel.title = "Orvane";
    panel.width = 360;
    panel.height = 140;
    panel.visible = false;
    panel.center = true;
    panel.resizable = false;
    panel.decorations = false;
    panel.transparent = true;
    panel.always_on_top = true;
    panel.visible_on_all_workspaces = true;
    panel.skip_taskbar = true;
    // The panel never takes the keyboard focus: dictated text is typed into
    // the focused window, and a focused panel would swallow it.
    panel.focus = false;

    platform::WindowConfig settings;
    settings.label = "settings";
    settings.title = "Orvane 设置";
    settings.width = 960;
    settings.height = 700;
    // The minimum equals the initial size, so the window can be enlarged but not made smaller than
    // it opens.
    settings.min_width = 960;
    settings.min_height = 700;
    settings.visible = true;
    settings.center = true;
    return {panel, settings};
}

}  // namespace

platform::Capability app_capability() {
    return {
        {"main", "settings"},
        true,
        {"core:default", "core:window:allow-start-dragging", "dialog:default", "dialog:allow-ask",
         "global-shortcut:allow-register", "global-shortcut:allow-unregister",
         "process:allow-restart", "shell:allow-open", "updater:default", "updater:allow-check",
         "updater:allow-download", "updater:allow-install"}};
}

std::shared_ptr<const platform::AppContext> build_app_context(
    const platform::EmbeddedAssetSet& assets, const BuildInfo& build) {
    if (!boost::urls::parse_absolute_uri(dev_url).has_value())
        throw std::invalid_argument("invalid development URL");
    auto context = std::make_shared<platform::AppContext>();
    context->product_name = "Orvane";
    context->identifier = identifier;
    context->version = build.version;
    // The version has to parse as a semantic version. `context->version` keeps the string as
    // given, while the package data below takes the parsed form written out again.
    const auto semver = updater::parse_semver(build.version);
    if (!semver) throw std::invalid_argument("invalid package version: " + build.version);
    context->windows = window_table();
    context->content_policy = content_policy;
    context->asset_scope = {"/Applications/**", "/System/Applications/**", "$HOME/Applications/**",
                            "$HOME/Library/Caches/orvane/space-icons/**"};
    context->plugins = nlohmann::json::object();
    // nlohmann::json reads a brace list of pairs that start with a string as an object, so
    // "windows" becomes an object with one key. The endpoints use `array` explicitly to stay a
    // list even with a single entry.
    context->plugins["updater"] = {
        {"endpoints", nlohmann::json::array({build.updater_endpoint})},
        {"pubkey", build.updater_pubkey},
        {"caFile", build.updater_ca_file},
        {"windows", {{"installMode", "passive"}}},
    };
    context->package = {"Orvane", semver->to_string(), "Orvane",
                        "AI-powered voice input method for desktop", "orvane"};
    context->default_window_icon = default_window_icon();
    // Only the address is stored, so the asset set must outlive the context.
    context->assets = &assets;
    context->authority = std::make_shared<const platform::RuntimeAuthority>(
        platform::RuntimeAuthority::compile(app_capability()));
    return context;
}

std::shared_ptr<const platform::AppContext> build_app_context_on_large_stack(
    const platform::EmbeddedAssetSet& assets, const BuildInfo& build) {
    // Lives on this function's stack and is shared with the thread without a lock. That holds
    // because the fields are read only after `pthread_join`, which also keeps the frame alive
    // while the thread runs.
    struct Job {
        const platform::EmbeddedAssetSet* assets;
        const BuildInfo* build;
        std::shared_ptr<const platform::AppContext> context;
        std::string failure;
    } job{&assets, &build, nullptr, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Set explicitly because the default for secondary threads varies by platform and can be much
    // smaller, for example 512 KiB on macOS.
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto& j = *static_cast<Job*>(data);
            // An exception that left the thread function would terminate the process without the
            // message below, so it is carried back as text.
            try {
                j.context = build_app_context(*j.assets, *j.build);
            } catch (const std::exception& e) {
                j.failure = e.what();
            } catch (...) {
                j.failure = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    // `pthread_create` returns its error code directly. After a failure there is no thread to
    // join, so the process ends here with status 1.
    if (started != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(1);
    }
    pthread_join(thread, nullptr);
    // A null context means the build threw, since a normal return always yields a pointer;
    // `failure` then holds the reason.
    if (!job.context) {
        std::fprintf(stderr, "building the application context failed: %s\n", job.failure.c_str());
        std::exit(101);
    }
    return job.context;
}

}  // namespace orvane::app_config
