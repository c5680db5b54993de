#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/events_channel.h"
#include "core_host/capped_log.h"
#include "core_host/core_event.h"
#include "core_host/event_sink_port.h"
#include "core_host/window_poster.h"
#include "core_host/worker_thread.h"
#include "platform/files/file_system.h"
#include "platform/process/process_launcher.h"

namespace vx::host {

// The host's one per-process state record.
//
// Lock rules (the only nesting in the host is supervisionMutex, then dnsMutex, then logMutex):
//  - supervisionMutex is the outermost lock: StartCore, StopCore and JoinCoreThreads take it for
//    their whole run, so that callers on several threads take turns. It is never taken while
//    another lock is held, and no thread of a session takes it (a stop joins them while holding
//    it).
//  - logMutex is the innermost lock. It may be taken while dnsMutex is held; while it is held no
//    other lock is taken and nothing outside the session log is called.
//  - runningMutex is held while `running` is cleared (by a stop or the exit watcher) and while a
//    reader checks it and raises its "running" event, so that no "running" follows the end of
//    its session. A stop takes it inside supervisionMutex; under it a reader's event takes
//    logMutex and then coreMutex, one after the other; nothing else is taken under it.
//  - coreMutex is never nested with another lock, in either order, but inside runningMutex:
//    EmitCoreEvent writes its log line before it takes coreMutex. The network fingerprint mutex
//    is never nested at all.
//  - None of them is recursive.
//
// The core's handles are written by StartCore on the window thread before the session's threads
// start, and released by StopCore under coreMutex only after those threads have been joined.
// The threads never read them: each is handed its own (the reader its pipe end, the watcher its
// duplicate of the process handle), so a thread can never touch a later session's handles.
struct CoreHostState {
  std::mutex supervisionMutex;
  std::mutex coreMutex;
  // The core process; its first thread, created suspended, is resumed through it.
  std::unique_ptr<platform::Process> process;           // core
  std::uint32_t processId = 0;                          // core
  std::uint32_t threadId = 0;                           // core
  std::shared_ptr<platform::PipeReader> outputRead;     // core; the reader holds its own reference
  std::unique_ptr<platform::ChildPipeEnd> outputWrite;  // core; only until the core inherited it
  std::unique_ptr<platform::Job> job;                   // core
  // A core session is up and has not been stopped or seen to exit. Written with sequentially
  // consistent exchanges and stores so that exactly one of stop and exit watcher handles an exit;
  // cleared only under runningMutex.
  std::atomic<bool> running{false};
  std::mutex runningMutex;
  std::string status{contract::events::kIdle};  // guarded by coreMutex
  std::unique_ptr<EventSinkPort> eventSink;     // guarded by coreMutex; at most one
  WindowPoster* window = nullptr;               // guarded by coreMutex; not owned
  std::vector<CoreEvent> pendingEvents;         // guarded by coreMutex
  bool deliveryPosted = false;                  // guarded by coreMutex; one message at a time
  std::size_t eventsInFlight = 0;               // guarded by coreMutex; of the current sink
  std::uint64_t sinkGeneration = 0;             // guarded by coreMutex; raised by every new sink
  WorkerThread readerThread;                    // window thread only
  WorkerThread exitWatcherThread;               // window thread only

  std::mutex logMutex;
  CappedLog sessionLog;                  // guarded by logMutex
  std::filesystem::path sessionLogPath;  // guarded by logMutex; cleared by a start without a log
  std::string sessionLogMissing;         // guarded by logMutex; why the latest start has no log
  CappedLog coreLog;                     // guarded by logMutex
  std::filesystem::path coreLogPath;     // guarded by logMutex
  // Held from the start's check of the data folder to the session's end; guarded by logMutex.
  std::shared_ptr<platform::HeldFolder> dataFolder;
  // Whatever keeps the data folder from being emptied during the session, guarded by logMutex:
  // its logs folder, held, or else an empty file of the host's own kept open (see session_log).
  std::shared_ptr<platform::HeldFolder> logsFolder;
  std::unique_ptr<platform::WritableFile> dataFolderPin;
  std::string dataFolderPinFailure;
};

}  // namespace vx::host
