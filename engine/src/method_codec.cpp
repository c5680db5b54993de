/*
 * Turns method calls and their replies into bytes and back, on top of the standard codec's
 * appendValue and ValueReader. A call is two values in a row, name then arguments, with no
 * separator between them. A reply opens with one envelope byte: 0 is followed by the result, 1 by
 * code, message and details. Bad bytes make decodeMethodCall throw DecodeError, whereas
 * decodeEnvelope turns the same error into a failed outcome.
 */
#include "engine/method_codec.h"

#include "engine/standard_codec.h"

namespace vx::engine {

namespace {

constexpr uint8_t kSuccessEnvelope = 0;
constexpr uint8_t kErrorEnvelope = 1;

// Moves the string out of `value`, so the caller must not use it afterwards; `what` names the
// field in the error.
std::string takeText(Value&& value, const char* what) {
    std::string* text = value.getIf<std::string>();
    if (!text)
        throw DecodeError(std::string(what) + " is " + Value::kindName(value.kind()) + ", not text");
    return std::move(*text);
}

MethodOutcome readEnvelope(std::span<const uint8_t> reply) {
    ValueReader reader(reply);
    const uint8_t envelope = reader.readByte();
    if (envelope == kSuccessEnvelope) {
        Value value = reader.read();
        reader.expectEnd();
        return MethodOutcome::success(std::move(value));
    }
    if (envelope != kErrorEnvelope)
        throw DecodeError("unknown envelope type " + std::to_string(envelope));
    MethodError error;
    error.code = takeText(reader.read(), "error code");
    // The other end of the protocol may leave the message out as null.
    Value message = reader.read();
    if (!message.isNull())
        error.message = takeText(std::move(message), "error message");
    error.details = reader.read();
    reader.expectEnd();
    return MethodOutcome::failure(std::move(error));
}

} // namespace

Bytes encodeMethodCall(const MethodCall& call) { return encodeMethodCall(call.method, call.arguments); }

Bytes encodeMethodCall(const std::string& method, const Value& arguments) {
    Bytes out;
    appendValue(out, Value(method));
    appendValue(out, arguments);
    return out;
}

MethodCall decodeMethodCall(std::span<const uint8_t> message) {
    ValueReader reader(message);
    MethodCall call;
    call.method = takeText(reader.read(), "method name");
    call.arguments = reader.read();
    reader.expectEnd();
    return call;
}

Bytes encodeSuccessEnvelope(const Value& value) {
    // The envelope byte is in `out` before the value, because padding counts from the start of the
    // reply: a double then has its type at byte 1 and its data at byte 8.
    Bytes out{kSuccessEnvelope};
    appendValue(out, value);
    return out;
}

Bytes encodeErrorEnvelope(const std::string& code, const std::string& message, const Value& details) {
    Bytes out{kErrorEnvelope};
    appendValue(out, Value(code));
    appendValue(out, Value(message));
    appendValue(out, details);
    return out;
}

MethodOutcome decodeEnvelope(std::span<const uint8_t> reply) {
    // Zero bytes is itself an answer, so it must be caught before readEnvelope would report it as
    // truncated.
    if (reply.empty())
        return MethodOutcome::notImplemented();
    try {
        return readEnvelope(reply);
    } catch (const DecodeError& e) {
        return MethodOutcome::failure({kDecodeErrorCode, e.what(), {}});
    }
}

} // namespace vx::engine
