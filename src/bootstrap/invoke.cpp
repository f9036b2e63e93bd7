/*
 * Takes a page's command call, finds its row in the command table and runs the body, either at
 * once on the calling thread or as a detached task on the application's runtime. Both ways wrap
 * the body in the same two handlers: a `Rejection` goes to the page as it stands, while another
 * standard exception is logged first.
 */
#include "bootstrap/invoke.hpp"

#include <exception>
#include <memory>

#include "bootstrap/command_table.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"

namespace orvane::bootstrap::invoke {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::invoke");
    return logger;
}

// A body that throws anything but a Rejection is a fault of this program; the
// page still gets its one answer instead of waiting for ever.
void reject_fault(const Call& call, const char* what) {
    log()->error("Command {} failed: {}", call.command(), what);
    call.reject(what);
}

void run_sync(SyncBody body, const Call& call) {
    try {
        body(call);
    } catch (const Rejection& rejection) {
        call.reject(rejection.what());
    } catch (const std::exception& e) {
        reject_fault(call, e.what());
    }
}

void start_async(AsyncBody body, Call call) {
    // The runtime is the one the application manages, so a call without an application has nowhere
    // to run and is rejected here, before a body could dereference the missing handle.
    const platform::AppHandlePtr& app = call.app();
    const auto runtime = app ? app->state<core::runtime::Runtime>() : nullptr;
    if (!runtime) {
        log()->error("No async runtime for command {}", call.command());
        call.reject("no async runtime for command `" + call.command() + "`");
        return;
    }
    // The task owns the call; nothing waits for it or cancels it.
    core::runtime::spawn(runtime->executor(),
                         [body, call = std::move(call)]() -> boost::asio::awaitable<void> {
                             try {
                                 co_await body(call);
                             } catch (const Rejection& rejection) {
                                 call.reject(rejection.what());
                             } catch (const std::exception& e) {
                                 reject_fault(call, e.what());
                             }
                         });
}

}  // namespace

bool invoke_handler(platform::Invocation& invocation) {
    const CommandRow* row = find_command(invocation.command);
    if (row == nullptr || !row->wired()) return false;
    // The invocation is moved from only once the row is known to be usable; on the false return
    // above the caller still has it whole.
    Call call(std::move(invocation));
    if (row->mode == Mode::Sync) {
        run_sync(row->sync, call);
    } else {
        start_async(row->async, std::move(call));
    }
    return true;
}

}  // namespace orvane::bootstrap::invoke
