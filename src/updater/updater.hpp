#pragma once

// The self-update: the manifest check, the signed package download and its
// installation over the running program's executable. Every call blocks on the
// network or the disk: run them off the main thread and off the Asio threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace orvane::api_client {
class CurlTransport;
}

namespace orvane::updater {

struct UpdaterSettings {
    // The manifest URL, {{target}} and {{arch}} still in it; https only.
    std::string endpoint;
    // The minisign public key: base64 of the two-line key file.
    std::string pubkey;
    // An extra CA bundle to trust; empty: the system's roots.
    std::string ca_file;
    // The running program's version and executable (resolved at start-up).
    std::string current_version;
    std::filesystem::path executable;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    std::size_t max_manifest_bytes = 1024 * 1024;
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds check_timeout{30'000};
    std::chrono::milliseconds download_timeout{30 * 60'000};
    // A download that moves no byte for this long is given up.
    std::chrono::milliseconds stall_timeout{60'000};
};

// An update the manifest offers: strictly newer than the running version.
struct Update {
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::string body;
    nlohmann::json raw;
    std::string url;
    std::string signature;
};

struct DownloadEvents {
    // The final response's Content-Length, when it sent one.
    std::function<void(std::optional<std::uint64_t> length)> started;
    std::function<void(std::size_t chunk)> progress;
    // The whole package is in; verification and installation follow.
    std::function<void()> finished;
};

class Updater {
  public:
    explicit Updater(UpdaterSettings settings);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const UpdaterSettings& settings() const { return settings_; }

    // Nothing when the service answers 204, the manifest's version is not
    // strictly newer, it has no package for this platform, or the package's
    // signature is not that of this very release (release_signature.hpp).
    // Fails when the executable's folder cannot be written, on HTTP errors,
    // a manifest that is not JSON and a missing or invalid version. Failures
    // are logged at warn; the unwritable folder once per Updater.
    core::Result<std::optional<Update>> check(const std::atomic<bool>* cancelled = nullptr);

    // Downloads, verifies and installs. Nothing is replaced unless the
    // update is strictly newer, its signature's trusted comment names its
    // version and platform, the package is within the size cap, signed by
    // the configured key (key id, trusted comment and package signature) and
    // an x86-64 ELF executable; the replacement is one rename.
    core::Result<void> download_and_install(const Update& update, const DownloadEvents& events,
                                            const std::atomic<bool>* cancelled = nullptr);

  private:
    core::Result<std::optional<Update>> find_update(const std::atomic<bool>* cancelled);

    UpdaterSettings settings_;
    std::atomic<bool> told_unwritable_{false};
    std::unique_ptr<api_client::CurlTransport> transport_;
};

}  // namespace orvane::updater
