/*
 * Pins the byte layout of method calls and reply envelopes and checks how bad bytes are reported.
 * A call is its name as an encoded text followed by one encoded argument. An envelope is a leading
 * byte, 0 for success or 1 for an error, followed by encoded values. The two decoders fail
 * differently: decodeMethodCall throws DecodeError, while decodeEnvelope returns an Error outcome
 * with the code "decode_error", so its caller handles garbled replies and reported errors the same
 * way.
 */
#include "engine/method_codec.h"

#include <gtest/gtest.h>

namespace vx::engine {
namespace {

TEST(MethodCodecTest, CallsRoundTrip) {
    const MethodCall calls[] = {
        {"prepare", Value()},
        {"start", Value(std::string(4096, '{'))},
        {"noteStopCause", Value(ValueMap{{Value("cause"), Value("user")}, {Value("action"), Value(7)}})},
        {"", Value(0.25)},
    };
    for (const MethodCall& call : calls) {
        const MethodCall decoded = decodeMethodCall(encodeMethodCall(call));
        EXPECT_EQ(decoded.method, call.method);
        EXPECT_EQ(decoded.arguments, call.arguments) << decoded.arguments;
    }
    // A null argument still takes its byte: type 7, size 4, the four letters, then 0. Without that
    // last 0 the call does not decode.
    EXPECT_EQ(encodeMethodCall({"stop", Value()}), (Bytes{7, 4, 's', 't', 'o', 'p', 0}));
}

TEST(MethodCodecTest, GarbledCallsAreDecodeErrors) {
    const Bytes garbled[] = {
        {},                            // empty
        {3, 1, 0, 0, 0, 0},            // method name not text
        {7, 4, 's', 't', 'o', 'p'},    // no argument
        {7, 4, 's', 't', 'o', 'p', 0, 0},  // trailing byte
        {7, 9, 's', 't', 'o', 'p', 0},  // name longer than the message
    };
    for (const Bytes& bytes : garbled)
        EXPECT_THROW(decodeMethodCall(bytes), DecodeError) << Value(bytes);
}

TEST(MethodCodecTest, Envelopes) {
    // Padding counts from the envelope's first byte.
    EXPECT_EQ(encodeSuccessEnvelope(Value(1.0)),
              (Bytes{0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // Details that are not given go out as a null, the final 0, because the decoder rejects an
    // error envelope that ends after its message.
    EXPECT_EQ(encodeErrorEnvelope("c", "m"), (Bytes{1, 7, 1, 'c', 7, 1, 'm', 0}));

    const MethodOutcome success = decodeEnvelope(encodeSuccessEnvelope(Value(ValueList{Value(1.0)})));
    EXPECT_EQ(success.kind, MethodOutcome::Kind::Success);
    EXPECT_EQ(success.value, Value(ValueList{Value(1.0)}));

    const MethodOutcome error = decodeEnvelope(encodeErrorEnvelope("start_failed", "already running", Value(3)));
    EXPECT_EQ(error.kind, MethodOutcome::Kind::Error);
    EXPECT_EQ(error.error.code, "start_failed");
    EXPECT_EQ(error.error.message, "already running");
    EXPECT_EQ(error.error.details, Value(3));

    // The first 0 is a null message, which is read as empty text; the second is the null details.
    const MethodOutcome nullMessage = decodeEnvelope(Bytes{1, 7, 1, 'c', 0, 0});
    EXPECT_EQ(nullMessage.kind, MethodOutcome::Kind::Error);
    EXPECT_EQ(nullMessage.error.message, "");

    // A reply without a single byte is a valid outcome of its own, whereas an empty call is a
    // decode error.
    EXPECT_EQ(decodeEnvelope(Bytes{}).kind, MethodOutcome::Kind::NotImplemented);
}

TEST(MethodCodecTest, GarbledEnvelopesAreDecodeErrors) {
    const Bytes garbled[] = {
        {2, 0},                      // unknown envelope
        {0},                         // success without a value
        {0, 1, 1},                   // trailing byte
        {1, 3, 1, 0, 0, 0, 0, 0},    // error code not text
        {1, 7, 1, 'c', 3, 0, 0, 0, 0, 0},  // error message not text
        {1, 7, 1, 'c', 7, 1, 'm'},   // no details
    };
    for (const Bytes& bytes : garbled) {
        const MethodOutcome outcome = decodeEnvelope(bytes);
        EXPECT_EQ(outcome.kind, MethodOutcome::Kind::Error) << Value(bytes);
        EXPECT_EQ(outcome.error.code, "decode_error") << Value(bytes);
        EXPECT_FALSE(outcome.error.message.empty());
    }
}

} // namespace
} // namespace vx::engine
