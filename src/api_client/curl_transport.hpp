#pragma once

// Blocking HTTP exchanges on libcurl. The REST client runs these on its own
// worker threads, never on the Asio threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::api_client {

struct TransportOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::size_t max_body_bytes = 16u * 1024 * 1024;
    // Extra CA bundle to trust (tests pass their own test CA); empty = system roots.
    std::string ca_file;
    // Only https, for the request and for every redirect it follows.
    bool https_only = false;
};

struct TransportRequest {
    std::string method;  // "GET", "POST" or "PATCH"
    std::string url;
    std::optional<std::string> bearer_token;
    std::optional<std::string> json_body;
    std::chrono::milliseconds total_timeout{30'000};
    // Finish as soon as the final response head is in; the body is not read.
    bool stop_after_head = false;
    // Streaming: the body goes to on_chunk instead of TransportResult::body
    // (the size cap does not apply; the sink keeps its own). on_head sees the
    // final response's status and Content-Length (when sent) before any
    // chunk; either answering false aborts the exchange.
    std::function<bool(long status, std::optional<std::uint64_t> length)> on_head;
    std::function<bool(std::string_view chunk)> on_chunk;
    // Abort when fewer than one byte per second arrives for this long (0: never).
    std::chrono::milliseconds stall_timeout{0};
    // Set from another thread to abort the exchange.
    const std::atomic<bool>* cancelled = nullptr;
};

struct TransportResult {
    // True once the head of the final response has arrived.
    bool responded = false;
    // The HTTP client's description when no response came.
    std::string transport_error;
    long status = 0;
    std::string content_type;
    // The body arrived whole (and within the size cap).
    bool body_complete = false;
    std::string body;
    // Why the body could not be read, when it could not.
    std::string body_error;
    // A streaming sink or the cancel flag ended the exchange.
    bool aborted = false;
};

class CurlTransport {
  public:
    explicit CurlTransport(TransportOptions options);
    ~CurlTransport();
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // Thread-safe: each call takes an idle easy handle (connections are kept
    // in the handles and reused).
    TransportResult perform(const TransportRequest& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::api_client
