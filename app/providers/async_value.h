#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vx {

// What an asynchronous provider holds: loading, a value, or an error. The latest value is kept
// while a new computation loads and beside a later error, so a screen can keep showing it.
template <typename T>
class AsyncValue {
public:
    static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v._loading = true;
        v._value = std::move(previous);
        return v;
    }
    static AsyncValue data(T value) {
        AsyncValue v;
        v._value = std::move(value);
        return v;
    }
    static AsyncValue failure(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v._error = std::move(error);
        v._value = std::move(previous);
        return v;
    }

    bool isLoading() const { return _loading; }
    bool hasValue() const { return _value.has_value(); }
    bool hasError() const { return static_cast<bool>(_error); }

    // The latest value, also while loading or after an error; null when there never was one.
    const T* valueOrNull() const { return _value ? &*_value : nullptr; }
    const std::optional<T>& latest() const { return _value; }
    std::exception_ptr error() const { return _error; }

    // The value of a finished computation: rethrows its error; throws std::logic_error while loading.
    const T& value() const {
        if (_error) {
            std::rethrow_exception(_error);
        }
        if (_loading || !_value) {
            throw std::logic_error("the value is still loading");
        }
        return *_value;
    }

private:
    AsyncValue() = default;

    bool _loading = false;
    std::optional<T> _value;
    std::exception_ptr _error;
};

}  // namespace vx
