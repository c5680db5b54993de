#pragma once

#include <functional>

namespace vx::runner {

// Turns SIGTERM and SIGINT into a call on the Qt main thread, the way a close request reaches a
// window, so the process shuts down through its normal path and exits with 0.
void onTerminationRequest(std::function<void()> handler);

} // namespace vx::runner
