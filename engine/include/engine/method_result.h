#pragma once

#include <atomic>
#include <string>

#include "engine/value.h"

namespace vx::engine {

// The one answer to a method call. Only the first answer counts. The channel's own result answers
// "not implemented" when destroyed unanswered; a handler may keep it and answer later from any thread.
class MethodResult {
public:
    virtual ~MethodResult() = default;

    void success(const Value& value = {});
    void error(const std::string& code, const std::string& message, const Value& details = {});
    void notImplemented();

    bool answered() const { return answered_.load(); }

protected:
    virtual void onSuccess(const Value& value) = 0;
    virtual void onError(const std::string& code, const std::string& message, const Value& details) = 0;
    virtual void onNotImplemented() = 0;

private:
    bool claim() { return !answered_.exchange(true); }

    std::atomic<bool> answered_{false};
};

} // namespace vx::engine
