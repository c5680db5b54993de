#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_host/core_event.h"
#include "core_host/event_sink_port.h"
#include "core_host/window_poster.h"
#include "platform/files/file_system.h"

namespace vx::host {

// The host's one per-process state record.
//
// Lock rules (the only nesting in the host is dnsMutex, then logMutex):
//  - logMutex is the innermost lock. It may be taken while dnsMutex is held; while it is held no
//    other lock is taken and nothing outside the session log is called.
//  - coreMutex is never nested with another lock, in either order: EmitCoreEvent writes its log
//    line before it takes coreMutex. The same holds for the network fingerprint mutex.
//  - None of them is recursive.
struct CoreHostState {
  std::mutex coreMutex;
  // A core session is up and has not been stopped or seen to exit. Written with sequentially
  // consistent exchanges and stores so that exactly one of stop and exit watcher handles an exit.
  std::atomic<bool> running{false};
  std::string status = "idle";               // guarded by coreMutex
  std::unique_ptr<EventSinkPort> eventSink;  // guarded by coreMutex; at most one
  WindowPoster* window = nullptr;            // guarded by coreMutex; not owned
  std::vector<CoreEvent> pendingEvents;      // guarded by coreMutex
  std::thread readerThread;                  // window thread only
  std::thread exitWatcherThread;             // window thread only

  std::mutex logMutex;
  std::unique_ptr<platform::LogFile> sessionLog;  // guarded by logMutex
  std::filesystem::path sessionLogPath;           // guarded by logMutex; never cleared
  std::unique_ptr<platform::LogFile> coreLog;     // guarded by logMutex
  std::filesystem::path coreLogPath;              // guarded by logMutex
};

}  // namespace vx::host
