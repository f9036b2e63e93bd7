#pragma once

#include <string>

namespace orvane::app_config {

// What a build fixes besides the code: the version and the updater's
// settings. A release carries the values it was configured with; test
// programs make their own.
struct BuildInfo {
    std::string version;
    // The manifest URL, {{target}} and {{arch}} still in it.
    std::string updater_endpoint;
    // The minisign public key: base64 of the two-line key file.
    std::string updater_pubkey;
    // An extra CA bundle the updater trusts; empty: the system's roots.
    std::string updater_ca_file;
};

// The values this build was configured with.
BuildInfo configured_build_info();

}  // namespace orvane::app_config
