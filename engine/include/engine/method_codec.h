#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/decode_error.h"
#include "engine/value.h"

namespace vx::engine {

struct MethodCall {
    std::string method;
    Value arguments;
};

struct MethodError {
    std::string code;
    std::string message;
    Value details;
};

// A call's answer as the caller sees it.
struct MethodOutcome {
    enum class Kind { Success, Error, NotImplemented, MissingHandler };

    Kind kind = Kind::NotImplemented;
    Value value;
    MethodError error;

    bool ok() const { return kind == Kind::Success; }

    static MethodOutcome success(Value value) { return {Kind::Success, std::move(value), {}}; }
    static MethodOutcome failure(MethodError error) { return {Kind::Error, {}, std::move(error)}; }
    static MethodOutcome notImplemented() { return {Kind::NotImplemented, {}, {}}; }
    static MethodOutcome missingHandler() { return {Kind::MissingHandler, {}, {}}; }
};

inline constexpr const char* kDecodeErrorCode = "decode_error";

Bytes encodeMethodCall(const MethodCall& call);
Bytes encodeMethodCall(const std::string& method, const Value& arguments);
// Throws DecodeError.
MethodCall decodeMethodCall(std::span<const uint8_t> message);

Bytes encodeSuccessEnvelope(const Value& value);
Bytes encodeErrorEnvelope(const std::string& code, const std::string& message, const Value& details = {});

// An empty reply is "not implemented"; bytes that are no envelope give an error with the code
// "decode_error". Never throws.
MethodOutcome decodeEnvelope(std::span<const uint8_t> reply);

} // namespace vx::engine
