#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "core_host/core_host_state.h"
#include "core_host/host_options.h"
#include "core_host/host_platform.h"

namespace vx::host {

// The host of one process: its state record, the values that live beside it, and the platform
// it runs on. Lock rules: see CoreHostState.
struct CoreHost {
  explicit CoreHost(HostPlatform platformServices, HostOptions hostOptions = {})
      : platform(platformServices), options(std::move(hostOptions)) {}
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  HostPlatform platform;
  HostOptions options;
  CoreHostState state;

  // Raised by every start that has created and bound its core; a DNS worker of an older session
  // sees the change and gives up.
  std::atomic<std::int64_t> generation{0};

  // Serialises every installation and removal of the DNS rule. Taken before logMutex, never
  // while logMutex or coreMutex is held.
  std::mutex dnsMutex;
  std::string dnsRuleState = "none";  // guarded by dnsMutex

  // Waits for the next session log. Guarded by state.logMutex, because that log's opening writes
  // it and the log lock must stay the innermost one.
  std::string pendingDnsNote;
};

}  // namespace vx::host
