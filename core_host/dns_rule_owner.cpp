#include "core_host/dns_rule_owner.h"

namespace vx::host {

RuleRemovalResult RemoveDnsRuleUnlessInUse(const HostPlatform& platform) {
  platform::MachineLock& lock = platform.dnsRuleLock;
  switch (lock.TryTake()) {
    case platform::LockTake::kHeldElsewhere:
      return {RuleRemoval::InUse, ""};
    case platform::LockTake::kFailed:
      return {RuleRemoval::Failed, "taking the rule lock: " + lock.FailureReason()};
    case platform::LockTake::kTaken:
      break;
  }
  RuleRemovalResult result = DnsPolicyKeys{}.RemoveOurDnsRule(platform);
  lock.Release();
  return result;
}

}  // namespace vx::host
