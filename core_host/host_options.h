#pragma once

#include <chrono>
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
};

}  // namespace vx::host
