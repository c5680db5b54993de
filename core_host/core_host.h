#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "contract/core_channel.h"
#include "core_host/core_host_state.h"
#include "core_host/detached_workers.h"
#include "core_host/host_options.h"
#include "core_host/host_platform.h"
#include "core_host/host_seams.h"
#include "platform/change_notify/change_notifier.h"

namespace vx::host {

// The host of one process: its state record, the values that live beside it, and the platform
// it runs on. Lock rules: see CoreHostState.
struct CoreHost {
  explicit CoreHost(HostPlatform platformServices, HostOptions hostOptions = {})
      : platform(platformServices), options(std::move(hostOptions)) {}
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;
  // Whoever owns the host shuts it down first (ShutdownCoreHost); this only makes sure that no
  // thread of it is left running on a destroyed host.
  ~CoreHost() {
    resumeHandle.reset();
    interfaceChangeHandle.reset();
    state.readerThread = {};
    state.exitWatcherThread = {};
    dnsWorkers.WaitForAll();
  }

  HostPlatform platform;
  HostOptions options;
  CoreHostState state;

  // Raised by every start that has created and bound its core; a DNS worker of an older session
  // sees the change and gives up.
  std::atomic<std::int64_t> generation{0};

  // Serialises every installation and removal of the DNS rule. Taken before logMutex, never
  // while logMutex or coreMutex is held.
  std::mutex dnsMutex;
  std::string dnsRuleState{contract::core::kDnsRuleNone};  // guarded by dnsMutex

  // Waits for the next session log. Guarded by state.logMutex, because that log's opening writes
  // it and the log lock must stay the innermost one.
  std::string pendingDnsNote;

  // Never held together with another lock.
  std::mutex fingerprintMutex;
  // The last non-empty network fingerprint; empty only until the first one.
  std::string networkFingerprint;  // guarded by fingerprintMutex
  // Window thread only: set at channel registration, dropped (cancelled) at shutdown.
  std::unique_ptr<platform::ChangeSubscription> interfaceChangeHandle;
  std::unique_ptr<platform::ChangeSubscription> resumeHandle;

  // The DNS policy workers, which nobody joins.
  DetachedWorkers dnsWorkers;

  // Set by tests only, before the first start.
  HostSeams seams;
};

}  // namespace vx::host
