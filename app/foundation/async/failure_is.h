#pragma once

#include <exception>

namespace vx {

// Whether a caught failure is an E (or derives from it). `failure` must not be null.
template <typename E>
bool failureIs(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vx
