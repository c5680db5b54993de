#pragma once
// The core's life: started suspended inside a kill-on-close job with its configuration on its
// standard input, watched for an exit of its own, and stopped with every wait bounded. Start and
// stop run on the window thread and block it (a start up to the adapter wait plus the
// configuration write, a stop up to the core's exit plus the output drain). Start, stop and
// JoinCoreThreads may also be called from other threads at once: each waits for the one under
// way to end before it runs.

#include <memory>
#include <string>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

// True once the core runs in its job, its threads run and the whole configuration was written to
// its standard input, which is then closed; it does not wait for the core's start line. A
// configuration longer than contract::core::kMaxConfigurationBytes is refused. An exit watcher
// that cannot be started does not fail the start (IsCoreRunning still tells the truth); it is
// logged under "[boot]". A start fails before its core runs while the DNS rule lock is held by a
// running host of another logon session, or cannot be had, and when the data folder's path no
// longer leads to the folder it checked and holds, or nothing keeps that folder from being
// emptied (see OpenSessionLog): the core opens it by its path. On false
// `failure` holds the text for the application; every failure but "already running" has also
// been raised as an "error" event, after undoing what the start had made.
bool StartCore(CoreHost& host, std::string_view configuration, std::string& failure);
// Safe when no core runs. Raises "stopping" and "idle" when a core process was held.
void StopCore(CoreHost& host);
// Joins the output reader and then the exit watcher. A reader that is still busy once the
// drain limit has passed (a program the core started holds the pipe) is told to give up first.
void JoinCoreThreads(CoreHost& host);
// Any thread: a session is up and its core process has not ended.
bool IsCoreRunning(CoreHost& host);

// Body of the exit watcher, on its own handle of the core process. Reports an exit of the core's
// own (not one that a stop caused), and ends silently when its wait is cancelled.
void WatchCoreExit(CoreHost& host, std::shared_ptr<platform::ProcessWaiter> process);
// Body of the configuration writer: writes everything, then closes the pipe so that the core
// sees the end of its input.
bool WriteConfigToPipe(std::string_view configuration, platform::PipeWriter& writeEnd);

}  // namespace vx::host
