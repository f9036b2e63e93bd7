/*
 * Gives fixed answers without watching a key: starting logs one line, stopping does nothing and
 * both queries yield false.
 */
#include "commands/fn_key.hpp"

#include "core/logging/logging.hpp"

namespace orvane::commands::fn_key {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::commands::fn_key");
    return logger;
}

}  // namespace

boost::asio::awaitable<void> start_fn_key_monitor() {
    log()->info("[FnKey] Fn key monitoring not available on this platform");
    // Nothing is awaited here, so this statement is what makes the body a coroutine.
    co_return;
}

boost::asio::awaitable<void> stop_fn_key_monitor() { co_return; }

boost::asio::awaitable<bool> get_fn_key_state() { co_return false; }

boost::asio::awaitable<bool> is_fn_key_available() { co_return false; }

}  // namespace orvane::commands::fn_key
