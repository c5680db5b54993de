#pragma once
// The host's end of the three named channels: the core methods, the protected settings and the
// core event stream (their names, methods and keys: contract/). Every handler runs on the window
// thread, one call at a time, and answers before it returns; events raised meanwhile reach the
// application after the reply.

#include <functional>

#include "core_host/channels/runner_window.h"
#include "core_host/core_host.h"
#include "core_host/window_poster.h"
#include "engine/binary_messenger.h"
#include "engine/method_codec.h"
#include "engine/method_result.h"

namespace vx::host {

// Window thread, once, when the main window is created: from now on events are queued for the
// window; a DNS rule an earlier run left is swept; the network monitor starts; the channels are
// registered. `window` must outlive the host's use of it (until ShutdownCoreHost).
void RegisterCoreChannels(CoreHost& host, engine::BinaryMessenger& messenger, RunnerWindow& window);
// The same for a main window that takes the delivery message itself (Windows): `window` posts it,
// `postResume` hands a resume from the system to the window thread (any thread).
void RegisterCoreChannels(CoreHost& host, engine::BinaryMessenger& messenger, WindowPoster& window,
                          std::function<void()> postResume);
// Window thread, once, when the main window goes: the monitor, the core and its DNS rule, then
// the window, the queued events and the sink. Later events are only logged.
void ShutdownCoreHost(CoreHost& host);

void HandleCoreCall(CoreHost& host, const engine::MethodCall& call, engine::MethodResult& result);
void HandlePreferencesCall(CoreHost& host, const engine::MethodCall& call,
                           engine::MethodResult& result);

}  // namespace vx::host
