#include "core/runtime/socket_thread.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/logging/logging.hpp"

namespace orvane::core::runtime {

namespace asio = boost::asio;

namespace {

// A service of the pool's execution context, so that whoever holds a pool
// executor reaches the same thread, and the context's shutdown ends it.
class SocketThread final : public asio::execution_context::service {
  public:
    using key_type = SocketThread;
    static inline asio::execution_context::id id;

    explicit SocketThread(asio::execution_context& owner) : service(owner) {}
    ~SocketThread() override {
        stop();
        // A thread stopped from its own handler may still be inside the
        // context: leave the context to it rather than destroy it under it.
        if (detached_) (void)context_.release();
    }

    asio::any_io_executor executor() {
        std::lock_guard lock(mutex_);
        if (!context_) {
            // One thread: the concurrency hint lets the context skip the
            // hand-offs it makes for a pool.
            context_ = std::make_unique<Context>(1);
            work_.emplace(asio::make_work_guard(*context_));
            thread_ = std::thread([context = context_.get()] { run(*context); });
        }
        return context_->get_executor();
    }

    // The thread is joined without the lock held: a handler it is still
    // running may ask for the executor.
    void stop() {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            if (!context_) return;
            work_.reset();
            context_->stop();
            thread = std::move(thread_);
        }
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stopped from one of its own handlers: it ends when that returns
            std::lock_guard lock(mutex_);
            detached_ = true;
        } else {
            thread.join();
        }
    }

  private:
    // An io_context whose services can be shut down before it goes.
    class Context : public asio::io_context {
      public:
        using io_context::io_context;
        void destroy_parked_work() { asio::execution_context::shutdown(); }
    };

    // Pending handlers are destroyed now, while the pool they may still post
    // to is alive, but the context itself stays until this service goes:
    // tasks parked on the pool own sockets and timers bound to it (a
    // connection attempt that the pool times out), and the pool's own
    // shutdown, which comes after this one, destroys them. Not under the
    // lock: a task destroyed here may ask for the executor.
    void shutdown() override {
        stop();
        Context* context = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (detached_) return;
            context = context_.get();
        }
        if (context) context->destroy_parked_work();
    }

    static void run(asio::io_context& context) {
        static const auto log = core::logging::logger("orvane::core::runtime");
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                log->error("Handler failed: {}", e.what());
            } catch (...) {
                log->error("Handler failed with a non-standard exception");
            }
        }
    }

    std::mutex mutex_;
    std::unique_ptr<Context> context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    bool detached_ = false;
};

}  // namespace

asio::any_io_executor socket_executor(const asio::any_io_executor& pool) {
    auto& context = asio::query(pool, asio::execution::context);
    return asio::use_service<SocketThread>(context).executor();
}

void detail::stop_socket_thread(asio::execution_context& context) {
    if (asio::has_service<SocketThread>(context)) asio::use_service<SocketThread>(context).stop();
}

}  // namespace orvane::core::runtime
