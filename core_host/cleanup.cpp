/*
 * Removes the DNS rule, then sweeps adapters, and adds up both results: a removed rule and three
 * adapters give 4.
 */
#include "core_host/cleanup.h"

#include "core_host/adapter_sweep.h"
#include "core_host/dns_rule_owner.h"

namespace vx::host {

unsigned RunCleanup(const HostPlatform& platform) {
  const unsigned ruleRemoved =
      RemoveDnsRuleUnlessInUse(platform).outcome == RuleRemoval::Removed ? 1 : 0;
  const WintunSweepResult sweep = SweepWintunAdapters(platform, true);
  return ruleRemoved + static_cast<unsigned>(sweep.removed);
}

}  // namespace vx::host
