#pragma once

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <QCoro/QCoroTask>

namespace vx::detail {

struct Done {};

// How a task ended: its value (nothing for void) or its exception; empty until then. Needs no
// default-constructible T.
template <typename T>
class Outcome {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, Done, T>;

    bool ready() const { return !std::holds_alternative<std::monostate>(_state); }
    bool failed() const { return std::holds_alternative<std::exception_ptr>(_state); }
    std::exception_ptr error() const { return failed() ? std::get<std::exception_ptr>(_state) : nullptr; }

    template <typename... Args>
    void setValue(Args&&... args) {
        _state.template emplace<Stored>(std::forward<Args>(args)...);
    }
    void setError(std::exception_ptr error) { _state = std::move(error); }

    // The value, or the stored exception rethrown.
    T take() {
        if (failed()) {
            std::rethrow_exception(std::get<std::exception_ptr>(_state));
        }
        if (!ready()) {
            throw std::logic_error("outcome taken before the task ended");
        }
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return std::move(std::get<Stored>(_state));
        }
    }

private:
    std::variant<std::monostate, Stored, std::exception_ptr> _state;
};

}  // namespace vx::detail

namespace vx {

using detail::Outcome;

// Awaits `task` and gives how it ended instead of throwing: for code that must act on a failure
// (log it, map it, go on) rather than pass it on.
//   Outcome<Json> answer = co_await settle(fetch());
//   if (answer.failed()) ...
template <typename T>
QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.setValue();
        } else {
            outcome.setValue(co_await task);
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    co_return outcome;
}

}  // namespace vx

namespace vx::detail {

// Awaits `task` and hands how it ended to `sink`. The returned task may be dropped: it then runs
// detached and frees itself when `task` ends.
template <typename T, typename Sink>
QCoro::Task<> forwardOutcome(QCoro::Task<T> task, Sink sink) {
    sink(co_await settle(std::move(task)));
}

}  // namespace vx::detail
