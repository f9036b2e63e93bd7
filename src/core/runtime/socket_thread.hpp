#pragma once

// The thread that serves the program's long-lived sockets (the WebSocket
// reader and writer), one per pool. Socket work on the pool itself made every
// message a relay between the pool's threads: each readiness event and each
// hand-off wakes an idle thread of the shared io_context, and a message round
// trip cost a dozen context switches where a thread of its own costs two.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>

namespace orvane::core::runtime {

// The executor of the socket thread that belongs to the execution context of
// `pool` (started on first use, stopped with the pool: Runtime::stop, or the
// context's own shutdown).
boost::asio::any_io_executor socket_executor(const boost::asio::any_io_executor& pool);

namespace detail {
// Stops and joins the socket thread of `context`, if it has one. Handlers it
// has not run are dropped with the context.
void stop_socket_thread(boost::asio::execution_context& context);
}  // namespace detail

}  // namespace orvane::core::runtime
