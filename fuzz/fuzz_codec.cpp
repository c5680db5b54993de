// Any bytes: decoding either fails with DecodeError or gives a value that survives a round trip.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/method_codec.h"
#include "engine/standard_codec.h"

using namespace vx::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    try {
        const Value value = decodeMessage(input);
        const Bytes encoded = encodeMessage(value);
        const Value again = decodeMessage(encoded);
        // The input may use longer size forms or non-zero padding; our own encoding is canonical.
        if (!(again == value) || encodeMessage(again) != encoded)
            __builtin_trap();
    } catch (const DecodeError&) {
    }
    try {
        const MethodCall call = decodeMethodCall(input);
        const MethodCall again = decodeMethodCall(encodeMethodCall(call));
        if (again.method != call.method || !(again.arguments == call.arguments))
            __builtin_trap();
    } catch (const DecodeError&) {
    }
    const MethodOutcome outcome = decodeEnvelope(input);
    if (outcome.kind == MethodOutcome::Kind::Success && !(decodeEnvelope(encodeSuccessEnvelope(outcome.value)).value == outcome.value))
        __builtin_trap();
    return 0;
}
