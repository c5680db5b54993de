/*
 * Guards the deletion of the machine-wide DNS rule with the rule lock, and turns each way of not
 * getting that lock into a removal result.
 */
#include "core_host/dns_rule_owner.h"

namespace vx::host {

std::string RuleLockWaitText() {
  // 100 tries of 50 ms give 5000 / 1000, so "5s"; dividing the pause first would give 0.
  return std::to_string(kRuleLockTries * kRuleLockPause.count() / 1000) + "s";
}

platform::LockTake TakeRuleLock(const HostPlatform& platform, platform::LockHold hold) {
  platform::LockTake taken = platform.dnsRuleLock.TryTake(hold);
  // The first try is made above, so the count starts at 1; any answer but kBusy ends the wait at
  // once.
  for (int tries = 1; taken == platform::LockTake::kBusy && tries < kRuleLockTries; ++tries) {
    platform.clock.Sleep(kRuleLockPause);
    taken = platform.dnsRuleLock.TryTake(hold);
  }
  // A claim still waiting for its turn is withdrawn with the wait.
  if (taken == platform::LockTake::kBusy) platform.dnsRuleLock.Release();
  return taken;
}

RuleRemovalResult RemoveDnsRuleUnlessInUse(const HostPlatform& platform) {
  platform::MachineLock& lock = platform.dnsRuleLock;
  std::string reason;
  switch (TakeRuleLock(platform, platform::LockHold::kMoment)) {
    case platform::LockTake::kHeldElsewhere:
      return {RuleRemoval::InUse, ""};
    case platform::LockTake::kBusy:
      reason = "taking the rule lock: another host still held it for a moment after " +
               RuleLockWaitText();
      break;
    case platform::LockTake::kFailed:
      reason = "taking the rule lock: " + lock.FailureReason();
      break;
    case platform::LockTake::kTaken: {
      RuleRemovalResult result = DnsPolicyKeys{}.RemoveOurDnsRule(platform);
      lock.Release();
      return result;
    }
  }
  // Reached only after kBusy or kFailed; without a rule the lock was not needed, so the reason is
  // dropped.
  if (!DnsPolicyKeys{}.HasOurRule(platform.registry)) return {RuleRemoval::NotThere, ""};
  return {RuleRemoval::Failed, reason};
}

}  // namespace vx::host
