#pragma once

#include <boost/asio/awaitable.hpp>

// The Fn key alone as the dictation key. Only a platform that can watch that
// key offers it; here every command answers that it is not there, so the
// user interface hides it.
namespace orvane::commands::fn_key {

// Logs that monitoring is not available; answers nothing.
boost::asio::awaitable<void> start_fn_key_monitor();
boost::asio::awaitable<void> stop_fn_key_monitor();
// Always false here.
boost::asio::awaitable<bool> get_fn_key_state();
boost::asio::awaitable<bool> is_fn_key_available();

}  // namespace orvane::commands::fn_key
