// The transport-independent half of a fake WebSocket session.
#include "support/fake_service_session.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace orvane::testing::fake_service_detail {

namespace {

bool is_base64_key(std::string_view key) {
    // 16 bytes in standard base64 with padding: 22 characters and "==".
    if (key.size() != 24 || key.substr(22) != "==") return false;
    // Length and padding were settled above, and the size test comes first because substr(22)
    // throws on a shorter key. Only the alphabet is checked here: 22 characters carry 132 bits for
    // a 128-bit key, and the four spare bits may hold anything.
    for (char c : key.substr(0, 22)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::string envelope(std::string_view type, const nlohmann::json& data) {
    return nlohmann::json{{"type", type}, {"data", data}}.dump();
}

}  // namespace

// Empty when the upgrade request carries exactly the client's six headers.
std::string check_upgrade_headers(const std::vector<std::pair<std::string, std::string>>& headers,
                                  std::uint16_t port) {
    static const char* const kNames[] = {
        "Host",         "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version",
        "Authorization"};
    // Built before the checks because both the count error and the order error quote the full
    // list.
    std::string names;
    for (const auto& [k, v] : headers) names += (names.empty() ? "" : ", ") + k;
    // The count must match before the loop and the fixed indexes below are in range. A repeated
    // header counts twice, so it is refused here.
    if (headers.size() != std::size(kNames)) return "expected 6 headers, got: " + names;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The comparison is case-sensitive, so "host" is refused even though HTTP itself ignores
        // case in names.
        if (headers[i].first != kNames[i]) return "unexpected header order or spelling: " + names;
    }
    const std::string p = std::to_string(port);
    if (headers[0].second != "127.0.0.1:" + p && headers[0].second != "localhost:" + p)
        return "bad Host: " + headers[0].second;
    if (headers[1].second != "websocket") return "bad Upgrade: " + headers[1].second;
    if (headers[2].second != "Upgrade") return "bad Connection: " + headers[2].second;
    if (!is_base64_key(headers[3].second)) return "bad Sec-WebSocket-Key: " + headers[3].second;
    if (headers[4].second != "13") return "bad Sec-WebSocket-Version: " + headers[4].second;
    // The Authorization value is left to serve_upgrade, which answers a bad token with 401 or 403
    // instead of 400.
    return {};
}

void SessionLogic::on_text(std::string text) {
    // Taken before parsing and locking, so neither delays the recorded time.
    const auto arrived = std::chrono::steady_clock::now();
    const bool record = svc_->opts.record_messages;
    // With exceptions off, bad JSON yields a discarded value that fails is_object() below; the
    // message is still counted.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    svc_->update([&](FakeServiceStats& s) {
        ++s.text_messages;
        if (record) s.texts.push_back(text);
    });
    if (!parsed.is_object() || !parsed.contains("type") || !parsed["type"].is_string()) return;
    const std::string type = parsed["type"];
    const nlohmann::json data = parsed.value("data", nlohmann::json());
    if (type == "start_recording") {
        std::string encoding = "opus";
        if (data.is_object() && data.contains("audio_context") &&
            data["audio_context"].is_object()) {
            encoding = data["audio_context"].value("encoding", "opus");
        }
        // Replaces any earlier decoder, so a second recording in one session starts with clean
        // state. An encoding other than "opus" is counted as 16-bit samples.
        audio_.start(encoding == "opus");
        svc_->update([&](FakeServiceStats& s) {
            s.last_context = data;
            s.start_arrivals.push_back(arrived);
        });
    } else if (type == "stop_recording") {
        svc_->update([&](FakeServiceStats& s) {
            // A running total over all sessions, not the count for this recording.
            s.binary_before_stop.push_back(s.binary_messages);
            s.stop_arrivals.push_back(arrived);
        });
        if (!svc_->answer_stops.load()) return;
        const auto& o = svc_->opts;
        send(true, envelope("transcript", {{"text", o.transcript}}));
        for (const auto& d : o.ai_deltas) send(true, envelope("ai_delta", {{"text", d}}));
        send(true, envelope("ai_complete", {{"text", o.ai_result}}));
        // Counts answers handed to send(), which may still be queued for writing.
        svc_->update([](FakeServiceStats& s) { ++s.stops_answered; });
    } else if (type == "echo") {
        send(true, std::move(text));
    }
}

// Layout: kind in byte 0, sequence in 1-4, timestamp in 5-8, payload length in 9-11, all
// big-endian. Length bytes 00 01 40 mean 320, so the whole message must be 332 bytes.
void SessionLogic::on_binary(const std::string& bytes) {
    const auto arrived = std::chrono::steady_clock::now();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto be32 = [b](std::size_t at) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
               (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
    };
    const bool well_formed =
        bytes.size() >= 12 &&
        bytes.size() == 12 + ((std::size_t{b[9]} << 16) | (std::size_t{b[10]} << 8) | b[11]);
    long samples = 0;
    FrameRecord frame;
    if (well_formed) {
        frame = {b[0], be32(1), be32(5), bytes.size() - 12};
        // Decoded before update() so the stats lock is not held meanwhile. Other kinds leave
        // samples at 0.
        if (frame.kind == 1) samples = audio_.decode(b + 12, bytes.size() - 12);
    }
    const bool record = svc_->opts.record_messages;
    svc_->update([&](FakeServiceStats& s) {
        ++s.binary_messages;
        // Adds at most one time per start: with two starts and one time stored, the next binary
        // message fills the gap and later ones add nothing. Malformed messages count too.
        if (s.first_frame_arrivals.size() < s.start_arrivals.size())
            s.first_frame_arrivals.push_back(arrived);
        if (!well_formed) {
            ++s.malformed_frames;
            return;
        }
        if (record) s.frames.push_back(frame);
        if (samples < 0)
            ++s.decode_errors;
        else
            s.decoded_samples += static_cast<std::size_t>(samples);
    });
}

}  // namespace orvane::testing::fake_service_detail
