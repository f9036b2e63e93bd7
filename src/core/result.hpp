#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvane::core {

// The outcome of an operation whose failure is a message for the user (or a
// log line). `Result<void>` carries only the failure.
template <class T = void>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    static Result failure(std::string message) {
        return Result(std::in_place_index<1>, std::move(message));
    }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_); }

  private:
    template <std::size_t I, class... A>
    Result(std::in_place_index_t<I> i, A&&... a) : state_(i, std::forward<A>(a)...) {}
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    static Result failure(std::string message) {
        Result r;
        r.failed_ = true;
        r.message_ = std::move(message);
        return r;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }

  private:
    bool failed_ = false;
    std::string message_;
};

// Shorthand for returning a failure from a function whose result type is deduced
// from the return statement: `return core::fail("...")`.
struct Failure {
    std::string message;
    template <class T>
    operator Result<T>() && {
        return Result<T>::failure(std::move(message));
    }
};
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace orvane::core
