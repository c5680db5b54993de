/*
 * Turns a callback-style channel call into an awaitable one. invokeChannelMethod() awaits a
 * ReplyAwaiter, which makes the call on suspension and hands back the raw outcome;
 * callChannelMethod() builds on it and throws for any outcome that is not ok. The callback and the
 * awaiter meet in a shared PendingReply.
 */
#include "app/foundation/channel/channel_call.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace vx {

namespace {

// An error with code "E1" and message "bad" on channel "c", method "m", reads "c m: E1 bad".
std::string describe(const std::string& channel, const std::string& method, const engine::MethodOutcome& outcome) {
    const std::string call = channel + " " + method + ": ";
    switch (outcome.kind) {
    case engine::MethodOutcome::Kind::Error: return call + outcome.error.code + " " + outcome.error.message;
    case engine::MethodOutcome::Kind::NotImplemented: return call + "not implemented";
    case engine::MethodOutcome::Kind::MissingHandler: return call + "no handler";
    case engine::MethodOutcome::Kind::Success: break;
    }
    return call + "succeeded";
}

// Owned jointly by the awaiter and the reply callback, so a reply that arrives after the awaiter
// is gone still writes to live memory.
struct PendingReply {
    std::optional<engine::MethodOutcome> outcome;
    std::coroutine_handle<> waiting;
};

class ReplyAwaiter {
public:
    ReplyAwaiter(engine::MethodChannel& channel, std::string method, engine::Value arguments)
        : _channel(channel), _method(std::move(method)), _arguments(std::move(arguments)),
          _pending(std::make_shared<PendingReply>()) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        const std::shared_ptr<PendingReply> pending = _pending;
        _channel.invokeMethod(_method, _arguments, [pending](engine::MethodOutcome outcome) {
            pending->outcome = std::move(outcome);
            // The handle is still empty when the reply comes during invokeMethod() itself; then
            // nothing is resumed here and await_suspend() sees the stored outcome instead.
            if (const auto waiting = std::exchange(pending->waiting, {})) waiting.resume();
        });
        // Returning false continues the coroutine without suspending; storing the handle now would
        // leave it waiting for a reply already delivered.
        if (pending->outcome) return false; // answered at once
        pending->waiting = handle;
        return true;
    }

    engine::MethodOutcome await_resume() { return std::move(*_pending->outcome); }

private:
    engine::MethodChannel& _channel;
    std::string _method;
    engine::Value _arguments;
    std::shared_ptr<PendingReply> _pending;
};

}  // namespace

// The base class is initialised first, so describe() reads the outcome before it is moved into the
// member.
ChannelCallException::ChannelCallException(std::string channel, std::string method, engine::MethodOutcome outcome)
    : std::runtime_error(describe(channel, method, outcome)), _outcome(std::move(outcome)) {}

QCoro::Task<engine::MethodOutcome> invokeChannelMethod(engine::MethodChannel& channel, std::string method,
                                                       engine::Value arguments) {
    ReplyAwaiter awaiter(channel, std::move(method), std::move(arguments));
    co_return co_await awaiter;
}

QCoro::Task<engine::Value> callChannelMethod(engine::MethodChannel& channel, std::string method,
                                             engine::Value arguments) {
    // The method name is copied, not moved, because the exception below still needs it.
    engine::MethodOutcome outcome = co_await invokeChannelMethod(channel, method, std::move(arguments));
    if (!outcome.ok()) throw ChannelCallException(channel.name(), method, std::move(outcome));
    co_return std::move(outcome.value);
}

}  // namespace vx
