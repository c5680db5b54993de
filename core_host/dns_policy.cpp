#include "core_host/dns_policy.h"

#include <chrono>

#include "contract/core_channel.h"
#include "core_host/adapter_word.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/session_log.h"
#include "core_host/tunnel_dns_servers.h"

namespace vx::host {
namespace {

constexpr int kLookups = 10;
constexpr std::chrono::milliseconds kLookupPause{200};

bool SessionStillCurrent(const CoreHost& host, std::int64_t startGeneration) {
  return host.state.running.load() && host.generation.load() == startGeneration;
}

}  // namespace

void DnsPolicyWorker(CoreHost& host, std::int64_t startGeneration) {
  std::vector<std::string> servers;
  for (int lookup = 0; lookup < kLookups && servers.empty(); ++lookup) {
    if (!SessionStillCurrent(host, startGeneration)) return;
    servers =
        FindTunnelDnsServers(host.platform.adapters, kAdapterWord, host.options.publicDnsResolver);
    if (servers.empty()) host.platform.clock.Sleep(kLookupPause);
  }

  std::lock_guard lock(host.dnsMutex);
  // A stop clears `running` before it removes the rule: checked under the DNS mutex, a worker
  // either installs before that removal or not at all.
  if (!SessionStillCurrent(host, startGeneration)) return;
  const DnsRuleOutcome outcome = DnsPolicyKeys{}.InstallDnsRule(host.platform, servers);
  host.dnsRuleState = std::string(DnsRuleOutcomeText(outcome));
  std::string message = host.dnsRuleState;
  if (!servers.empty()) message += " . -> " + JoinServerList(servers);
  LogLine(host, "[dns_policy]", message);
}

void RemoveDnsPolicy(CoreHost& host, std::string_view reason) {
  std::lock_guard lock(host.dnsMutex);
  const bool removed = DnsPolicyKeys{}.RemoveOurDnsRule(host.platform);
  if (removed || host.dnsRuleState == contract::core::kDnsRuleInstalled) {
    std::string message = removed ? "removed" : "already gone";
    message += " (";
    message += reason;
    message += ')';
    LogLine(host, "[dns_policy]", message);
  }
  host.dnsRuleState = std::string(contract::core::kDnsRuleNone);
}

std::string CurrentDnsRuleState(CoreHost& host) {
  std::lock_guard lock(host.dnsMutex);
  return host.dnsRuleState;
}

bool SweepLeftoverDnsRule(CoreHost& host) {
  if (!DnsPolicyKeys{}.RemoveOurDnsRule(host.platform)) return false;
  SetPendingDnsNote(host, std::string(kSweptRuleNote));
  return true;
}

}  // namespace vx::host
