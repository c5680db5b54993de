#pragma once

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace vx::test {

// Starts `task` and keeps its value once it ends, so a test can act in between and look after.
template <typename T>
class Collected {
public:
    explicit Collected(QCoro::Task<T>&& task) : _value(std::make_shared<std::optional<T>>()) { _run(std::move(task), _value); }
    bool done() const { return _value->has_value(); }
    const T& value() const { return **_value; }

private:
    static QCoro::Task<> _run(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) { *out = co_await task; }
    std::shared_ptr<std::optional<T>> _value;
};

}  // namespace vx::test
