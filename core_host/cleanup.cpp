#include "core_host/cleanup.h"

#include "core_host/adapter_sweep.h"
#include "core_host/dns_policy_keys.h"

namespace vx::host {

unsigned RunCleanup(const HostPlatform& platform) {
  const unsigned ruleRemoved = DnsPolicyKeys{}.RemoveOurDnsRule(platform) ? 1 : 0;
  const WintunSweepResult sweep = SweepWintunAdapters(platform, true);
  return ruleRemoved + static_cast<unsigned>(sweep.removed);
}

}  // namespace vx::host
