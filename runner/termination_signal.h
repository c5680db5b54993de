#pragma once

#include <functional>

namespace vx::runner {

// Catches SIGTERM, SIGINT and SIGHUP (unless it was ignored when the process started, as nohup
// does) from the first moment of the process, so that a signal during start-up is kept for later
// instead of killing the process with no shutdown path. SIGPIPE is ignored from then on, so that
// a write to an output whose reader is gone fails instead of ending the process. Call first in
// main(), before any thread starts.
void catchTerminationSignals();

// True once a caught signal has arrived.
bool terminationRequested();

// Turns a caught signal (one that came earlier included) into a call on the Qt main thread, the
// way a close request reaches a window, so the process shuts down through its normal path and
// exits with 0. Needs the application object.
void onTerminationRequest(std::function<void()> handler);

} // namespace vx::runner
