/*
 * Writes, detects and deletes the registry key that holds the DNS rule. An installation first
 * looks for rules it must yield to, group policy before a foreign "." rule, and changes nothing if
 * it finds one. Otherwise it deletes its own earlier key, builds a new one value by value and
 * flushes the resolver cache. Removal uses the same key path and flushes only after a real
 * deletion. Nothing here locks, so callers must keep installations and removals apart.
 */
#include "core_host/dns_policy_keys.h"

#include <utility>

#include "contract/core_channel.h"
#include "core_host/ascii_case.h"
#include "core_host/tunnel_dns_servers.h"

namespace vx::host {
namespace {

using platform::RegistryStatus;

// RegGetValueW is given 4096 bytes and at most 4092 of data, so the list always ends in two NULs.
constexpr std::size_t kMaxNameListBytes = 4092;

}  // namespace

std::string_view DnsRuleOutcomeText(DnsRuleOutcome outcome) {
  switch (outcome) {
    case DnsRuleOutcome::Installed:
      return contract::core::kDnsRuleInstalled;
    case DnsRuleOutcome::NoTunnelDns:
      return contract::core::kDnsRuleNoTunnelDns;
    case DnsRuleOutcome::PolicyManaged:
      return contract::core::kDnsRulePolicyManaged;
    case DnsRuleOutcome::ForeignDotRule:
      return contract::core::kDnsRuleForeignDotRule;
    case DnsRuleOutcome::Failed:
      return contract::core::kDnsRuleFailed;
  }
  // Reached only by a value outside the enumeration, which reads as a failure.
  return contract::core::kDnsRuleFailed;
}

std::string DnsPolicyKeys::RuleKeyPath() const {
  return ruleParentPath + "\\" + std::string(kDnsRuleKeyName);
}

DnsRuleOutcome DnsPolicyKeys::InstallDnsRule(const HostPlatform& platform,
                                             const std::vector<std::string>& servers) const {
  if (servers.empty()) return DnsRuleOutcome::NoTunnelDns;
  platform::Registry& registry = platform.registry;

  auto policies = registry.SubkeyNames(root, policyPath);
  // One subkey is enough to yield, whatever it holds. A key that cannot be listed counts as no
  // policy, and the installation goes on.
  if (policies && !policies->empty()) return DnsRuleOutcome::PolicyManaged;
  if (HasForeignRootRule(registry)) return DnsRuleOutcome::ForeignDotRule;

  // Clears an earlier key of ours first, so that its values do not mix with the new ones.
  RemoveOurDnsRule(platform);
  // The parent is persistent because Windows refuses a lasting subkey under a volatile key, and
  // other rules live here too. Our own key below is volatile and does not survive a restart.
  if (registry.CreateKey(root, ruleParentPath, platform::KeyVolatility::Persistent) !=
      RegistryStatus::Ok) {
    return DnsRuleOutcome::Failed;
  }
  const std::string rulePath = RuleKeyPath();
  if (registry.CreateKey(root, rulePath, platform::KeyVolatility::Volatile) != RegistryStatus::Ok) {
    return DnsRuleOutcome::Failed;
  }

  const std::pair<const char*, platform::RegistryValue> values[] = {
      {"Version", platform::DwordValue(2)},
      {"Name", platform::MultiStringValue({"."})},
      {"GenericDNSServers", platform::StringValue(JoinServerList(servers))},
      {"ConfigOptions", platform::DwordValue(8)},
      {"IPSECCARestriction", platform::StringValue("")},
      {"Comment",
       platform::StringValue("Veltrix Full VPN: resolve through the tunnel while connected")},
      {"DisplayName", platform::StringValue("Veltrix Full VPN")},
  };
  for (const auto& [name, value] : values) {
    if (registry.SetValue(root, rulePath, name, value) != RegistryStatus::Ok) {
      // A key with only some of its values must not stay behind as a rule, so the first failed
      // write takes the whole key away.
      RemoveOurDnsRule(platform);
      return DnsRuleOutcome::Failed;
    }
  }
  // Answers cached before the rule existed would otherwise still be served without asking the
  // tunnel's servers.
  FlushDnsCache(platform.resolverCache);
  return DnsRuleOutcome::Installed;
}

bool DnsPolicyKeys::HasForeignRootRule(platform::Registry& registry) const {
  auto rules = registry.SubkeyNames(root, ruleParentPath);
  if (!rules) return false;
  for (const auto& rule : *rules) {
    // Registry key names ignore case, so our key may be listed in another spelling and must not
    // count as foreign.
    if (EqualsIgnoringAsciiCase(rule, kDnsRuleKeyName)) continue;
    auto names = registry.GetValue(root, ruleParentPath + "\\" + rule, "Name");
    // A rule whose "Name" is absent, of another type or longer than the limit is skipped, and the
    // search goes on with the next.
    if (!names || names->type != platform::RegistryValueType::MultiString ||
        names->data.size() > kMaxNameListBytes) {
      continue;
    }
    for (const auto& name : platform::DecodeMultiStringData(names->data)) {
      // One match in the list is enough: {"corp.example", "."} counts as a root rule.
      if (name == ".") return true;
    }
  }
  return false;
}

bool DnsPolicyKeys::HasOurRule(platform::Registry& registry) const {
  // An empty list still means that the key is there: our rule key is written without subkeys, so
  // has_value() is the test, not the list's size.
  return registry.SubkeyNames(root, RuleKeyPath()).has_value();
}

RuleRemovalResult DnsPolicyKeys::RemoveOurDnsRule(const HostPlatform& platform) const {
  const RegistryStatus status = platform.registry.DeleteKey(root, RuleKeyPath());
  // An absent key is a normal result, not a failure; no rule changed, so the cache is left alone.
  if (status == RegistryStatus::NotFound) return {RuleRemoval::NotThere, ""};
  if (status != RegistryStatus::Ok) {
    return {RuleRemoval::Failed,
            "deleting the key: " + std::string(platform::RegistryStatusText(status))};
  }
  FlushDnsCache(platform.resolverCache);
  return {RuleRemoval::Removed, ""};
}

void FlushDnsCache(platform::ResolverCache& cache) { cache.FlushResolverCache(); }

}  // namespace vx::host
