#pragma once

// The single-instance guard on a Unix desktop: a lock file and a listening
// Unix socket in a private per-user folder. The lock (flock) decides who runs:
// the kernel drops it when its holder dies, so an instance killed without
// clean-up never blocks the next start, and the socket file it left behind is
// replaced. Both descriptors are close-on-exec, so a restart by exec can claim
// again at once. A later launch connects, sends one JSON line
// {"args": [...], "cwd": "..."} and waits for "ok".

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/single_instance.hpp"

namespace orvane::platform::linux {

// The guard's folder: $XDG_RUNTIME_DIR/orvane when that variable holds an
// absolute path, else the folder "instance" inside the data folder.
std::filesystem::path instance_dir_from(const std::optional<std::string>& xdg_runtime_dir,
                                        const std::filesystem::path& data_dir);
std::filesystem::path instance_dir(const std::filesystem::path& data_dir);

// Claims the one instance in `dir` (created 0700 when missing; it must be a
// folder of this user). A later launch hands `launch` over and waits at most
// `handover_timeout` for the running instance to take it.
InstanceClaim claim_single_instance(
    const std::filesystem::path& dir, const SecondLaunch& launch,
    std::chrono::milliseconds handover_timeout = std::chrono::milliseconds(1500));

}  // namespace orvane::platform::linux
