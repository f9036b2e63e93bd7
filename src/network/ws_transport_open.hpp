// Between ws_connect and the two halves of the transport: opening one
// connection over endpoints already resolved. Free of Beast.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

#include "network/ws_transport.hpp"

namespace orvane::network::ws_detail {

// TCP connect, TLS (for open_tls) and the upgrade, all before `deadline`; the
// transport runs on `strand`. Never throws.
boost::asio::awaitable<WsConnectOutcome> open_plain(
    boost::asio::any_io_executor strand, const WsConnectRequest& req,
    const boost::asio::ip::tcp::resolver::results_type& endpoints,
    std::chrono::steady_clock::time_point deadline);
boost::asio::awaitable<WsConnectOutcome> open_tls(
    boost::asio::any_io_executor strand, const WsConnectRequest& req,
    const boost::asio::ip::tcp::resolver::results_type& endpoints,
    std::chrono::steady_clock::time_point deadline);

}  // namespace orvane::network::ws_detail
