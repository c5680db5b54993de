#pragma once

#include <string>

#include "contract/dormant_channels.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace vx {

// The application's handler of the diagnostic channel. This platform never starts one (the
// executable never calls it), so only stopping exists: it removes the handler.
class DiagnosticBridge {
public:
    explicit DiagnosticBridge(engine::BinaryMessenger& messenger)
        : _channel(messenger, std::string(contract::diagnostic_bridge::kChannel)) {}

    void stop() { _channel.setMethodCallHandler({}); }

private:
    engine::MethodChannel _channel;
};

}  // namespace vx
