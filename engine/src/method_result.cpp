/*
 * Passes a method's answer to the matching handler only when claim() returns true; otherwise the
 * answer is dropped without an error.
 */
#include "engine/method_result.h"

namespace vx::engine {

void MethodResult::success(const Value& value) {
    if (claim())
        onSuccess(value);
}

void MethodResult::error(const std::string& code, const std::string& message, const Value& details) {
    if (claim())
        onError(code, message, details);
}

void MethodResult::notImplemented() {
    if (claim())
        onNotImplemented();
}

} // namespace vx::engine
