#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/reply_sender.h"
#include "engine/value.h"

namespace vx::engine {

// bytes empty and !missingHandler: the other side answered "not implemented".
struct MessageReply {
    bool missingHandler = false;
    Bytes bytes;
};

// One end of the named channels.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    using ReplyHandler = std::function<void(MessageReply)>;
    using MessageHandler = std::function<void(const Bytes& message, ReplySender reply)>;

    // Callable from any thread.
    virtual void send(const std::string& channel, Bytes message, ReplyHandler onReply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;

    // For senders that may outlive this end (an event sink kept by a worker thread): a handle that
    // stays safe after the owner is gone, when sends are dropped. Null when the owner guarantees
    // the lifetime itself.
    virtual std::shared_ptr<BinaryMessenger> sharedHandle() { return nullptr; }
};

} // namespace vx::engine
