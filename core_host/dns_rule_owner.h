#pragma once
// The DNS rule is one key for the whole machine, while a host runs per logon session: the rule
// belongs to the host that holds the machine-wide rule lock for its session, from its start until
// its session ends, and nobody else touches it meanwhile. A removal holds the lock for a moment
// only, and a host that meets such a moment waits it out instead of taking it for a session.

#include <chrono>
#include <string>

#include "core_host/dns_policy_keys.h"
#include "core_host/host_platform.h"

namespace vx::host {

inline constexpr std::chrono::milliseconds kRuleLockPause{50};
inline constexpr int kRuleLockTries = 100;  // 5 s of another host's moment

// How long a moment is waited out, for a line: "5s".
std::string RuleLockWaitText();

// Takes the rule lock, asking again every pause while another host holds it for a moment (or is
// taking it), at most kRuleLockTries times; kBusy when that moment never ended (and
// nothing is held then).
platform::LockTake TakeRuleLock(const HostPlatform& platform, platform::LockHold hold);

// Removes our rule unless another host holds the rule lock for its session (InUse): takes the
// lock for a moment, or keeps it when this host holds it already, deletes the key and lets the
// lock go. A lock that cannot be reached leaves the rule (Failed), and is no failure when there
// is no rule to remove (NotThere). Takes no mutex; the caller serialises the lock's use.
RuleRemovalResult RemoveDnsRuleUnlessInUse(const HostPlatform& platform);

}  // namespace vx::host
