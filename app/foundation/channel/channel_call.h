#pragma once

#include <stdexcept>
#include <string>

#include <QCoro/QCoroTask>

#include "engine/method_channel.h"

namespace vx {

// A method call on a channel that did not succeed: an error reply, not implemented, or no handler.
class ChannelCallException : public std::runtime_error {
public:
    ChannelCallException(std::string channel, std::string method, engine::MethodOutcome outcome);

    const engine::MethodOutcome& outcome() const { return _outcome; }
    const std::string& code() const { return _outcome.error.code; }
    const std::string& errorMessage() const { return _outcome.error.message; }

private:
    engine::MethodOutcome _outcome;
};

// Calls `method` and completes with the reply, whatever it is. The channel's end must keep running
// its runner (the UI thread's event loop) for the reply to arrive.
QCoro::Task<engine::MethodOutcome> invokeChannelMethod(engine::MethodChannel& channel, std::string method,
                                                       engine::Value arguments);

// The same, giving the success value and throwing ChannelCallException for anything else.
QCoro::Task<engine::Value> callChannelMethod(engine::MethodChannel& channel, std::string method,
                                             engine::Value arguments);

}  // namespace vx
