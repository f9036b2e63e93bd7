#pragma once

#include <memory>

#include "app_config/build_info.hpp"
#include "platform/app_context.hpp"

namespace orvane::app_config {

// The program's identity as the credential store and the app plugin know it.
inline constexpr const char* identifier = "com.orvane.desktop";

// The capability of both windows: the plugin-command permissions their pages hold.
platform::Capability app_capability();

// Assembles the application context: identity and package information, the
// two windows, the security policy and asset scope, the updater settings, the
// default window icon, the embedded assets and the authority compiled from
// the capability. Throws when a fixed value does not parse.
std::shared_ptr<const platform::AppContext> build_app_context(
    const platform::EmbeddedAssetSet& assets, const BuildInfo& build = configured_build_info());

// Runs build_app_context on a thread of its own with an 8 MiB stack and waits
// for it. A thread that cannot be started stops the program with "unable to
// create thread with 8MiB stack"; a failure while building writes one line to
// standard error and exits with status 101.
std::shared_ptr<const platform::AppContext> build_app_context_on_large_stack(
    const platform::EmbeddedAssetSet& assets, const BuildInfo& build = configured_build_info());

}  // namespace orvane::app_config
