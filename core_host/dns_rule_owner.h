#pragma once
// The DNS rule is one key for the whole machine, while a host runs per logon session: the rule
// belongs to the host that holds the machine-wide rule lock, from its start until its session
// ends, and nobody else touches it meanwhile.

#include "core_host/dns_policy_keys.h"
#include "core_host/host_platform.h"

namespace vx::host {

// Removes our rule unless another holder has the rule lock (InUse): takes the lock, or keeps it
// when this host holds it already, deletes the key and lets the lock go. A lock that cannot be
// reached leaves the rule (Failed). Takes no mutex; the caller serialises the lock's use.
RuleRemovalResult RemoveDnsRuleUnlessInUse(const HostPlatform& platform);

}  // namespace vx::host
