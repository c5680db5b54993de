#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace vx {

inline constexpr const char* kDiagnosticBridgeChannel = "veltrix.diag/bridge";

// The application's handler of the diagnostic channel. This platform never starts one (the
// executable never calls it), so only stopping exists: it removes the handler.
class DiagnosticBridge {
public:
    explicit DiagnosticBridge(engine::BinaryMessenger& messenger) : _channel(messenger, kDiagnosticBridgeChannel) {}

    void stop() { _channel.setMethodCallHandler({}); }

private:
    engine::MethodChannel _channel;
};

}  // namespace vx
