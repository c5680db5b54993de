#pragma once
// The host's one rule of the name resolution policy table: a volatile registry key for the root
// namespace "." that sends every lookup to the tunnel's DNS servers.

#include <string>
#include <string_view>
#include <vector>

#include "core_host/host_platform.h"

namespace vx::host {

enum class DnsRuleOutcome {
  Installed = 0,
  NoTunnelDns = 1,
  PolicyManaged = 2,
  ForeignDotRule = 3,
  Failed = 4,
};

std::string_view DnsRuleOutcomeText(DnsRuleOutcome outcome);

enum class RuleRemoval {
  Removed,
  NotThere,
  InUse,   // a running host of another logon session holds the rule; nothing was touched
  Failed,  // the key may still be there
};

struct RuleRemovalResult {
  RuleRemoval outcome = RuleRemoval::NotThere;
  std::string reason;  // Failed only: the step and the system's reason
};

// The one subkey of the rule parent that is ours; every other belongs to someone else.
inline constexpr std::string_view kDnsRuleKeyName = "{5C2E8A41-7D93-4B06-A1F8-3E6D09B7C254}";

struct DnsPolicyKeys {
  platform::RegistryRoot root = platform::RegistryRoot::LocalMachine;
  std::string ruleParentPath =
      "SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters\\DnsPolicyConfig";
  // Group-policy rules; only ever read.
  std::string policyPath = "SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient\\DnsPolicyConfig";

  std::string RuleKeyPath() const;

  // The caller holds the DNS mutex. The order of the checks decides which outcome wins.
  DnsRuleOutcome InstallDnsRule(const HostPlatform& platform,
                                const std::vector<std::string>& servers) const;
  // Another subkey of the rule parent whose multi-string "Name" lists ".".
  bool HasForeignRootRule(platform::Registry& registry) const;
  // Whether our rule key can be seen.
  bool HasOurRule(platform::Registry& registry) const;
  // Deletes our rule key (then flushes the resolver cache); never InUse. Takes no lock: the
  // caller holds the rule lock, or the rule is its own to write.
  RuleRemovalResult RemoveOurDnsRule(const HostPlatform& platform) const;
};

void FlushDnsCache(platform::ResolverCache& cache);

}  // namespace vx::host
