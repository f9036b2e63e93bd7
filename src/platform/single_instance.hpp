#pragma once

// One running instance per data folder. The first launch claims the guard and
// keeps it for its lifetime; a later launch hands its command line to the
// running instance and ends. The claim is made before anything else starts
// (no log, no store), so a second launch leaves every file of the running one
// alone. Implementation: linux/single_instance_unix (a lock file in the data
// folder and a Unix socket).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

// What a later launch hands over: its arguments (argv[1..]) and its working folder.
struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

// Held by the running instance; releasing it frees the claim.
class SingleInstanceGuard {
  public:
    using Handler = std::function<void(SecondLaunch)>;
    virtual ~SingleInstanceGuard() = default;
    // Starts delivering later launches to `handler`, on a thread of the guard's
    // own (hand the work on; it must not wait for the guard). Launches that
    // arrived before are delivered then. Call once.
    virtual void listen(Handler handler) = 0;
};

// The outcome of a claim.
struct InstanceClaim {
    enum class Kind {
        // This process is the one instance; `guard` holds the claim. A
        // non-empty `error` says why later launches cannot reach it.
        Primary,
        // Another instance runs and was handed this launch: exit now.
        HandedOver,
        // Another instance holds the claim but did not take the launch in time
        // (`error` says why): exit without starting a second one.
        Unanswered,
        // The lock itself could not be taken or checked (`error` says why):
        // run unguarded.
        Unguarded,
    };
    Kind kind = Kind::Unguarded;
    std::unique_ptr<SingleInstanceGuard> guard;
    std::string error;
};

}  // namespace orvane::platform
