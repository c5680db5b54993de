#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "contract/core_channel.h"
#include "veltrix/endpoints.h"

namespace vx::host {

struct HostOptions {
  // The public IPv4 resolver that ends every non-empty server list of the DNS rule. It is only
  // written into the rule; the host itself never sends anything to it.
  std::string publicDnsResolver = VX_PUBLIC_DNS_RESOLVER;

  // How long a start waits for the whole configuration to reach the core's input.
  std::chrono::milliseconds configurationWriteLimit = contract::core::kConfigurationWriteLimit;
  // How long a stop waits for the terminated core to end.
  std::chrono::milliseconds coreExitLimit = contract::core::kCoreExitLimit;
  // How long a stop waits for the output reader once the core has ended: a program the core
  // started may still hold the output pipe open, and the reader is then told to give up.
  std::chrono::milliseconds outputDrainLimit{2000};

  // The size of one session log and of one raw core log on the disk; a log that reaches it is
  // cut with a closing line.
  std::size_t maxSessionLogBytes = std::size_t{16} << 20;
  std::size_t maxCoreLogBytes = std::size_t{64} << 20;

  // Events handed to the application and not yet handled by it: a reply never waits behind more.
  std::size_t maxEventsInFlight = 64;
  // Events waiting in the host. Past this, an event equal to one already waiting (with only
  // events of its state after it) is only counted there, and the count follows that event.
  std::size_t maxPendingEvents = 1024;
};

}  // namespace vx::host
