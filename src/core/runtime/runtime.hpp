#pragma once

// The async runtime: an io_context run by a pool of threads, detached tasks,
// sleeps and time-outs for coroutines.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::core::runtime {

class Runtime {
  public:
    explicit Runtime(std::size_t threads = 4);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();  // shuts down (see shutdown)

    boost::asio::any_io_executor executor();
    boost::asio::io_context& context();
    // Stops the io_context and joins its threads; handlers not yet run are dropped.
    void stop();
    // Stops, then destroys every task still parked on the runtime's timers and
    // sockets (the socket thread's included) now rather than with the runtime,
    // so that what they hold is let go: at the program's exit they hold the
    // application that owns this runtime. A task waiting on a channel or a
    // lock of this folder is held by that and goes with it. Nothing runs on
    // the runtime afterwards. Called from one of its own handlers, it only
    // stops.
    void shutdown();

  private:
    // An io_context whose parked work can be destroyed before it goes.
    class Context : public boost::asio::io_context {
      public:
        using io_context::io_context;
        void destroy_parked_work() { boost::asio::execution_context::shutdown(); }
    };

    void run_thread();

    Context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::mutex stop_mutex_;
    std::vector<std::thread> threads_;
    // A thread of the pool was left to finish the handler that stopped it.
    bool stopped_from_inside_ = false;
};

namespace detail {
// Logs an exception that escaped a spawned task.
void report_task_failure(std::exception_ptr failure) noexcept;

template <class T>
boost::asio::awaitable<void> store_into(boost::asio::awaitable<T> operation,
                                        std::optional<T>& out) {
    out.emplace(co_await std::move(operation));
}
}  // namespace detail

// Runs a coroutine (pass the lambda itself, not its call) as a detached task. An
// exception that escapes it is logged at ERROR and goes no further.
template <class F>
void spawn(const boost::asio::any_io_executor& executor, F&& coroutine_lambda) {
    boost::asio::co_spawn(executor, std::forward<F>(coroutine_lambda),
                          [](std::exception_ptr failure, auto&&...) {
                              if (failure) detail::report_task_failure(failure);
                          });
}

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// Runs `operation` against a deadline. false = it did not finish in time and was
// cancelled (its cancellation is awaited, so nothing it touches outlives the call).
// An exception it throws before the deadline propagates.
boost::asio::awaitable<bool> with_timeout(std::chrono::steady_clock::duration timeout,
                                          boost::asio::awaitable<void> operation);

// As above; nullopt = timed out. A value the operation produced while being
// cancelled is still returned rather than lost.
template <class T>
requires(!std::is_void_v<T>) boost::asio::awaitable<std::optional<T>> with_timeout(
    std::chrono::steady_clock::duration timeout, boost::asio::awaitable<T> operation) {
    std::optional<T> result;
    co_await with_timeout(timeout, detail::store_into(std::move(operation), result));
    co_return std::move(result);
}

}  // namespace orvane::core::runtime
