/*
 * Installs a handler on the "veltrix.vpn/core" channel that answers "prepare" with true and any
 * other method as not implemented, so a caller can tell the two apart.
 */
#include "runner/skeleton_core_channel.h"

#include "engine/method_channel.h"

namespace vx::runner {

void RegisterSkeletonCoreChannel(vx::engine::BinaryMessenger& messenger) {
    vx::engine::MethodChannel channel(messenger, "veltrix.vpn/core");
    channel.setMethodCallHandler([](const vx::engine::MethodCall& call,
                                    std::unique_ptr<vx::engine::MethodResult> result) {
        if (call.method == "prepare") {
            result->success(vx::engine::Value(true));
            return;
        }
        result->notImplemented();
    });
}

} // namespace vx::runner
