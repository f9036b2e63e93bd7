#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/result.hpp"
#include "platform/invocation.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::bootstrap::invoke {

// An argument that could not be taken from the call. what() is the whole
// rejection text; the body does not run.
class Rejection : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The rejection texts the dispatcher writes itself.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view key, std::string_view command);

// One call while its command runs: its arguments are taken one at a time, in
// the command's order, so the first that fails is the one reported (each
// accessor throws Rejection), and the answer is written as compact JSON. A raw
// bytes payload is a JSON binary value; a payload that is no object has no
// members.
class Call {
  public:
    explicit Call(platform::Invocation invocation) : call_(std::move(invocation)) {}

    const std::string& command() const { return call_.command; }
    const platform::Reply& reply() const { return call_.reply; }

    // Payload arguments, by their camelCase key.
    template <class T>
    T required(std::string_view key) const {
        const nlohmann::json* found = member(key);
        if (found == nullptr)
            throw Rejection(invalid_args_text(key, command(), missing_key_reason(command(), key)));
        return convert<T>(key, *found);
    }
    // Missing and null are both absent.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const nlohmann::json* found = member(key);
        if (found == nullptr) return std::nullopt;
        return convert<std::optional<T>>(key, *found);
    }

    std::string text(std::string_view key) const { return required<std::string>(key); }
    std::optional<std::string> optional_text(std::string_view key) const {
        return optional<std::string>(key);
    }
    bool boolean(std::string_view key) const { return required<bool>(key); }
    double number(std::string_view key) const { return required<double>(key); }
    std::optional<std::uint64_t> optional_count(std::string_view key) const {
        return optional<std::uint64_t>(key);
    }

    // The managed AppState (key `state` in the rejection text).
    std::shared_ptr<application::state::AppState> state() const;
    // The application handle of the calling window; never fails.
    const platform::AppHandlePtr& app() const { return call_.app; }

    // Answers. Every path of a command ends in exactly one of them.
    void resolve_json(std::string compact_text) const {
        call_.reply.resolve(std::move(compact_text));
    }
    void resolve_null() const { resolve_json("null"); }
    template <class T>
    void resolve(const T& value) const {
        resolve_json(core::json::write_compact(value));
    }
    void reject(std::string message) const { call_.reply.reject(std::move(message)); }

    // null, or the body's message unchanged.
    void answer(const core::Result<void>& result) const {
        if (result) return resolve_null();
        reject(result.error());
    }
    // The value as JSON, or the body's message unchanged.
    template <class T>
    void answer(const core::Result<T>& result) const {
        if (!result) return reject(result.error());
        resolve(result.value());
    }
    // Bodies that already write their own compact text.
    void answer_text(const core::Result<std::string>& compact) const {
        if (!compact) return reject(compact.error());
        resolve_json(compact.value());
    }

  private:
    // The member, or null when the payload has none by that key. Throws for a
    // bytes payload, whatever the key.
    const nlohmann::json* member(std::string_view key) const;

    template <class T>
    T convert(std::string_view key, const nlohmann::json& value) const {
        try {
            return core::json::Codec<T>::read(core::json::from_nlohmann(value));
        } catch (const core::json::Error& e) {
            throw Rejection(invalid_args_text(key, command(), e.message()));
        }
    }

    platform::Invocation call_;
};

}  // namespace orvane::bootstrap::invoke
