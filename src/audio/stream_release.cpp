/*
 * Hands the stream to a thread that destroys it, and waits on a shared flag until that is done or
 * the timeout runs out.
 */
#include "audio/stream_release.hpp"

#include <condition_variable>
#include <thread>

namespace orvane::audio {

bool release_stream_within(std::unique_ptr<platform::InputStream> stream,
                           std::chrono::milliseconds timeout) {
    if (!stream) return true;
    struct Closing {
        std::mutex mutex;
        std::condition_variable closed;
        bool done = false;
    };
    // Held by both threads: after a timeout the caller returns while the detached thread still has
    // to lock this mutex and set the flag.
    auto closing = std::make_shared<Closing>();
    std::thread closer([stream = std::move(stream), closing]() mutable {
        stream.reset();
        {
            std::lock_guard lock(closing->mutex);
            closing->done = true;
        }
        closing->closed.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(closing->mutex);
        done = closing->closed.wait_for(lock, timeout, [&] { return closing->done; });
    }
    if (done)
        closer.join();
    else
        closer.detach();
    return done;
}

}  // namespace orvane::audio
