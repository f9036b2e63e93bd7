#pragma once

// The single-instance guard on a Unix desktop: one instance per data folder.
// A lock file in the data folder's "instance" folder decides who runs (flock:
// the kernel drops it when its holder dies, so an instance killed without
// clean-up never blocks the next start). The lock belongs to the data folder
// rather than to the session, so a launch whose environment lacks or differs
// in XDG_RUNTIME_DIR (a cron job, a remote shell) still meets it. The holder
// listens on a Unix socket, in $XDG_RUNTIME_DIR/orvane when that is an
// absolute path, else beside the lock, under a name of its data folder's own
// (several data folders may share one runtime folder); where that path does
// not fit a socket address (a long data folder), under a random name in the
// abstract namespace. It writes the socket's path ("@name" for an abstract
// one) into a file beside the lock. The lock is held whatever becomes of the
// socket: a holder without one serves no later launch, and such a launch
// ends rather than run beside it. A later launch that cannot take
// the lock reads that path, connects, sends one JSON line
// {"args": [...], "cwd": "..."} and waits for "ok"; each end takes only a
// peer of its own user. Descriptors are
// close-on-exec, so a restart by exec can claim again at once.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/single_instance.hpp"

namespace orvane::platform::linux {

struct InstancePlaces {
    // The lock and the file naming the socket: <data>/instance.
    std::filesystem::path lock_dir;
    // Where the holder's socket goes: $XDG_RUNTIME_DIR/orvane when that
    // variable holds an absolute path, else the lock's folder.
    std::filesystem::path socket_dir;
};

InstancePlaces instance_places_from(const std::optional<std::string>& xdg_runtime_dir,
                                    const std::filesystem::path& data_dir);
InstancePlaces instance_places(const std::filesystem::path& data_dir);

// Claims the one instance of the data folder whose places are given (the
// folders are created 0700 when missing; each must be a folder of this user).
// A later launch hands `launch` over and waits at most `handover_timeout` for
// the running instance to take it.
InstanceClaim claim_single_instance(
    const InstancePlaces& places, const SecondLaunch& launch,
    std::chrono::milliseconds handover_timeout = std::chrono::milliseconds(1500));

}  // namespace orvane::platform::linux
