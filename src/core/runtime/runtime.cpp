#include "core/runtime/runtime.hpp"

#include "core/logging/logging.hpp"
#include "core/runtime/socket_thread.hpp"

namespace orvane::core::runtime {

namespace {
constexpr int kShutdownPasses = 3;

void log_error(std::string_view what) {
    static const auto log = core::logging::logger("orvane::core::runtime");
    log->error("{}", what);
}
}  // namespace

Runtime::Runtime(std::size_t threads)
    : context_(static_cast<int>(threads == 0 ? 1 : threads)),
      work_(boost::asio::make_work_guard(context_)) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_thread(); });
}

Runtime::~Runtime() { shutdown(); }

boost::asio::any_io_executor Runtime::executor() { return context_.get_executor(); }

boost::asio::io_context& Runtime::context() { return context_; }

void Runtime::run_thread() {
    // A handler that throws (a task spawned without our spawn()) must not take the
    // whole pool down: log it and keep serving.
    for (;;) {
        try {
            context_.run();
            return;
        } catch (const std::exception& e) {
            log_error(fmt::format("Handler failed: {}", e.what()));
        } catch (...) {
            log_error("Handler failed with a non-standard exception");
        }
    }
}

void Runtime::stop() {
    std::lock_guard lock(stop_mutex_);
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stopping from one of our own threads: it ends when its handler
                              // returns
            stopped_from_inside_ = true;
        } else {
            thread.join();
        }
    }
    threads_.clear();
    detail::stop_socket_thread(context_);
}

void Runtime::shutdown() {
    stop();
    std::lock_guard lock(stop_mutex_);
    // That thread may still be inside the context.
    if (stopped_from_inside_) return;
    // A task destroyed on one context can hand the destruction of another
    // to the other one (a task of the pool waiting for a socket-thread task
    // that it owns, and the other way round): each pass destroys what the
    // previous one handed over, and the last one finds nothing left.
    for (int pass = 0; pass < kShutdownPasses; ++pass) context_.destroy_parked_work();
}

void detail::report_task_failure(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        log_error(fmt::format("Task failed: {}", e.what()));
    } catch (...) {
        log_error("Task failed with a non-standard exception");
    }
}

}  // namespace orvane::core::runtime
