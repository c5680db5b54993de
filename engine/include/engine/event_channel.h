#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/event_sink.h"
#include "engine/method_codec.h"

namespace vx::engine {

// A stream of events from one end to the other. The listening end calls "listen" and "cancel" on
// the channel's name with the method codec; the producing end sends each event to the listener's
// end under the same name: a success envelope per event, an error envelope per error event, an
// empty message at the end of the stream.
class EventChannel {
public:
    EventChannel(BinaryMessenger& messenger, std::string name);

    struct StreamHandler {
        std::function<std::optional<MethodError>(const Value& args, std::shared_ptr<EventSink> sink)> onListen;
        std::function<std::optional<MethodError>(const Value& args)> onCancel;
    };
    // The producing end. A handler without callbacks removes the registration, which lives with
    // the messenger: this object need not outlive the call.
    void setStreamHandler(StreamHandler handler);

    struct Listener {
        std::function<void(const Value& event)> onEvent;
        std::function<void(const MethodError& error)> onError;
        std::function<void()> onDone;
    };
    // The consuming end; the listener runs on this end's runner.
    void listen(const Value& args, Listener listener, std::function<void(MethodOutcome)> onListenReply = {});
    void cancel(const Value& args = {});

    const std::string& name() const { return name_; }

private:
    BinaryMessenger& messenger_;
    std::string name_;
};

} // namespace vx::engine
