/*
 * Turns messages into method calls and their outcomes into envelopes. invokeMethod() encodes the
 * call and, when an outcome is wanted, decodes the reply; on the other end the registered lambda
 * decodes the call and passes the handler a result object that owns the ReplySender, so the answer
 * may come after the handler returns. A message that cannot be decoded is answered with an error
 * envelope and does not reach the handler.
 */
#include "engine/method_channel.h"

namespace vx::engine {

namespace {

class EnvelopeResult final : public MethodResult {
public:
    explicit EnvelopeResult(ReplySender reply) : reply_(std::move(reply)) {}

protected:
    void onSuccess(const Value& value) override { reply_(encodeSuccessEnvelope(value)); }
    void onError(const std::string& code, const std::string& message, const Value& details) override {
        reply_(encodeErrorEnvelope(code, message, details));
    }
    void onNotImplemented() override { reply_(Bytes{}); }

private:
    ReplySender reply_;  // unanswered, it sends the empty reply when destroyed
};

} // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(Handler handler) {
    if (!handler) {
        messenger_.setMessageHandler(name_, {});
        return;
    }
    messenger_.setMessageHandler(name_, [handler = std::move(handler)](const Bytes& message, ReplySender reply) {
        MethodCall call;
        try {
            call = decodeMethodCall(message);
        } catch (const DecodeError& e) {
            reply(encodeErrorEnvelope(kDecodeErrorCode, e.what()));
            return;
        }
        // Outside the try, so a DecodeError thrown by the handler itself is not reported as a
        // malformed call.
        handler(call, std::make_unique<EnvelopeResult>(std::move(reply)));
    });
}

void MethodChannel::invokeMethod(const std::string& method, const Value& arguments,
                                 std::function<void(MethodOutcome)> onOutcome) {
    BinaryMessenger::ReplyHandler onReply;
    if (onOutcome)
        onReply = [onOutcome = std::move(onOutcome)](MessageReply reply) {
            // The flag is tested first because a missing handler also comes with empty bytes, just
            // like the reply of onNotImplemented(), and only the flag tells them apart.
            onOutcome(reply.missingHandler ? MethodOutcome::missingHandler() : decodeEnvelope(reply.bytes));
        };
    messenger_.send(name_, encodeMethodCall(method, arguments), std::move(onReply));
}

} // namespace vx::engine
