/*
 * Carries a stream of events over a message channel. The listening end sets a message handler and
 * calls "listen"; the producing end answers by giving its stream handler a new sink, whose events
 * travel back as envelopes on the same channel, with an empty message as the end. A "cancel" or a
 * further "listen" closes the current sink, so an event emitted late by a producer that still
 * holds it goes nowhere.
 */
#include "engine/event_channel.h"

#include "engine/method_channel.h"

namespace vx::engine {

namespace {

constexpr const char* kListenMethod = "listen";
constexpr const char* kCancelMethod = "cancel";

// A producer's worker thread may keep its sink after the messenger is gone, so the sink holds the
// messenger weakly wherever the messenger offers that.
class MessengerHandle {
public:
    explicit MessengerHandle(BinaryMessenger& messenger) {
        std::shared_ptr<BinaryMessenger> shared = messenger.sharedHandle();
        // One of the two is in use: the weak pointer when the messenger shares itself, otherwise
        // the raw one, and then the messenger must outlive the sinks that use it.
        weak_ = shared;
        raw_ = shared ? nullptr : &messenger;
    }

    // When a shared messenger is already gone, the message is dropped and `onReply` is not called.
    void send(const std::string& channel, Bytes message, BinaryMessenger::ReplyHandler onReply = nullptr) const {
        if (raw_)
            raw_->send(channel, std::move(message), std::move(onReply));
        else if (auto messenger = weak_.lock())
            messenger->send(channel, std::move(message), std::move(onReply));
    }

private:
    std::weak_ptr<BinaryMessenger> weak_;
    BinaryMessenger* raw_ = nullptr;
};

class ChannelEventSink final : public EventSink {
public:
    ChannelEventSink(MessengerHandle messenger, std::string channel)
        : messenger_(std::move(messenger)), channel_(std::move(channel)) {}

    using EventSink::close;

protected:
    void onSuccess(const Value& event) override { messenger_.send(channel_, encodeSuccessEnvelope(event)); }
    // The listening end answers every message once its handler has run (also "missing handler"
    // when it has none), on this end's runner.
    void onTrackedSuccess(const Value& event, std::function<void()> taken) override {
        messenger_.send(channel_, encodeSuccessEnvelope(event),
                        [taken = std::move(taken)](const MessageReply&) { taken(); });
    }
    void onError(const std::string& code, const std::string& message, const Value& details) override {
        messenger_.send(channel_, encodeErrorEnvelope(code, message, details));
    }
    void onEndOfStream() override { messenger_.send(channel_, Bytes{}); }

private:
    MessengerHandle messenger_;
    std::string channel_;
};

void answer(MethodResult& result, const std::optional<MethodError>& error) {
    if (error)
        result.error(error->code, error->message, error->details);
    else
        result.success();
}

// The producing end's registration. The messenger hands it one call at a time.
class StreamRegistration {
public:
    StreamRegistration(EventChannel::StreamHandler handler, MessengerHandle messenger, std::string channel)
        : handler_(std::move(handler)), messenger_(std::move(messenger)), channel_(std::move(channel)) {}

    void handle(const MethodCall& call, MethodResult& result) {
        if (call.method == kListenMethod)
            listen(call.arguments, result);
        else if (call.method == kCancelMethod)
            cancel(call.arguments, result);
        else
            result.notImplemented();
    }

private:
    void listen(const Value& args, MethodResult& result) {
        // A new listener replaces the old one, whose stream ends here.
        if (active_) {
            // Closed before onCancel, so nothing the old producer emits while stopping reaches the
            // new listener on the same channel. The replaced listener sent no cancel arguments,
            // hence the null value, and an error from onCancel is dropped because there is no
            // cancel call to answer.
            closeActive();
            if (handler_.onCancel)
                handler_.onCancel(Value());
        }
        auto sink = std::make_shared<ChannelEventSink>(messenger_, channel_);
        // Without an onListen the stream still counts as started. On an error the sink is closed,
        // since the handler may have kept a copy, and active_ stays empty, so a later cancel is
        // refused.
        const std::optional<MethodError> error = handler_.onListen ? handler_.onListen(args, sink) : std::nullopt;
        if (error)
            sink->close();
        else
            active_ = std::move(sink);
        answer(result, error);
    }

    void cancel(const Value& args, MethodResult& result) {
        if (!active_) {
            result.error("error", "No active stream to cancel");
            return;
        }
        closeActive();
        answer(result, handler_.onCancel ? handler_.onCancel(args) : std::nullopt);
    }

    void closeActive() {
        active_->close();
        active_.reset();
    }

    EventChannel::StreamHandler handler_;
    MessengerHandle messenger_;
    std::string channel_;
    std::shared_ptr<ChannelEventSink> active_;
};

} // namespace

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(StreamHandler handler) {
    if (!handler.onListen && !handler.onCancel) {
        messenger_.setMessageHandler(name_, {});
        return;
    }
    // Shared, because copies of the lambda below must all see the same active_ sink.
    auto registration = std::make_shared<StreamRegistration>(std::move(handler), MessengerHandle(messenger_), name_);
    MethodChannel(messenger_, name_)
        .setMethodCallHandler([registration](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            registration->handle(call, *result);
        });
}

void EventChannel::listen(const Value& args, Listener listener, std::function<void(MethodOutcome)> onListenReply) {
    // Set before "listen" is sent, so the first event finds a handler. The ReplySender is left
    // unused: destroyed unanswered it sends an empty reply, which tells a tracked success on the
    // other end that the event was taken.
    messenger_.setMessageHandler(name_, [listener = std::move(listener)](const Bytes& message, ReplySender) {
        if (message.empty()) {
            if (listener.onDone)
                listener.onDone();
            return;
        }
        const MethodOutcome event = decodeEnvelope(message);
        if (event.ok()) {
            if (listener.onEvent)
                listener.onEvent(event.value);
        } else if (listener.onError) {
            listener.onError(event.error);
        }
    });
    MethodChannel(messenger_, name_).invokeMethod(kListenMethod, args, std::move(onListenReply));
}

void EventChannel::cancel(const Value& args) {
    // Removed first: events still queued for this end then find no handler, so the listener gets
    // neither them nor an onDone.
    messenger_.setMessageHandler(name_, {});
    MethodChannel(messenger_, name_).invokeMethod(kCancelMethod, args);
}

} // namespace vx::engine
