#pragma once

#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/foundation/async/outcome.h"

namespace vx {
namespace detail {

// Logs "[task_error.v1] <what> failed: <exception text>".
void logTaskFailure(std::string_view what, const std::exception_ptr& error);

template <typename T>
class LogFailure {
public:
    explicit LogFailure(std::string what) : _what(std::move(what)) {}
    void operator()(Outcome<T>&& outcome) const {
        if (outcome.failed()) {
            logTaskFailure(_what, outcome.error());
        }
    }

private:
    std::string _what;
};

}  // namespace detail

// Runs `task` detached (QCoro tasks start at once; this only takes ownership). Its value is dropped;
// an exception is logged with `what`, never lost.
template <typename T>
void spawn(QCoro::Task<T>&& task, std::string_view what) {
    detail::forwardOutcome(std::move(task), detail::LogFailure<T>(std::string(what)));
}

}  // namespace vx
