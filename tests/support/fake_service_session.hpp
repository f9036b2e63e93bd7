// The part of a fake WebSocket session that does not depend on the
// transport: what it does with the messages it reads, and the check of the
// upgrade headers. Free of Beast, so it builds once and quickly.
#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_service_internal.hpp"

namespace orvane::testing::fake_service_detail {

using Impl = FakeService::Impl;

// Empty when the upgrade request carries exactly the client's six headers.
std::string check_upgrade_headers(const std::vector<std::pair<std::string, std::string>>& headers,
                                  std::uint16_t port);

class AudioDecoder {
  public:
    ~AudioDecoder() { reset(); }
    void start(bool opus) {
        reset();
        opus_ = opus;
        if (opus_) {
            int err = 0;
            decoder_ = opus_decoder_create(16000, 1, &err);
        }
    }
    // Samples decoded, or -1 when the packet is not audio.
    long decode(const unsigned char* data, std::size_t size) {
        if (!opus_) return static_cast<long>(size / 2);
        if (!decoder_) start(true);
        static thread_local std::vector<opus_int16> pcm(5760);
        const int n =
            opus_decode(decoder_, data, static_cast<opus_int32>(size), pcm.data(), 5760, 0);
        return n < 0 ? -1 : n;
    }

  private:
    void reset() {
        if (decoder_) opus_decoder_destroy(decoder_);
        decoder_ = nullptr;
    }
    bool opus_ = true;
    OpusDecoder* decoder_ = nullptr;
};

// What a session does with the messages it reads (shared by both transports,
// so it is built once).
class SessionLogic {
  public:
    explicit SessionLogic(std::shared_ptr<Impl> svc) : svc_(std::move(svc)) {}
    virtual ~SessionLogic() = default;

  protected:
    virtual void send(bool text, std::string data) = 0;
    void on_text(std::string text);
    void on_binary(const std::string& bytes);

    std::shared_ptr<Impl> svc_;
    AudioDecoder audio_;
};

}  // namespace orvane::testing::fake_service_detail
