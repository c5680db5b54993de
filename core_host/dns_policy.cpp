/*
 * Ties the DNS rule to a session: a start claims the rule lock, a worker installs the rule, and
 * the session's end removes it and resets the recorded state. `dnsMutex` serializes these steps
 * and guards `dnsRuleState`, which later steps read to decide what is worth logging. The registry
 * work itself is left to DnsPolicyKeys and the lock's ownership to the rule owner functions. A
 * sweep outside a session writes no log line but leaves a note.
 */
#include "core_host/dns_policy.h"

#include <chrono>

#include "contract/core_channel.h"
#include "core_host/adapter_word.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/dns_rule_owner.h"
#include "core_host/session_log.h"
#include "core_host/tunnel_dns_servers.h"

namespace vx::host {
namespace {

constexpr int kLookups = 10;
constexpr std::chrono::milliseconds kLookupPause{200};

// `running` alone cannot tell a session from its successor, so the generation must match as well.
bool SessionStillCurrent(const CoreHost& host, std::int64_t startGeneration) {
  return host.state.running.load() && host.generation.load() == startGeneration;
}

}  // namespace

void DnsPolicyWorker(CoreHost& host, std::int64_t startGeneration) {
  std::vector<std::string> servers;
  // The search runs without the DNS mutex: ten empty lookups sleep 10 x 200 ms = 2 s in all, and a
  // stop must not wait that long for the mutex.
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
  // `servers` may still be empty after the last lookup; the installation then returns NoTunnelDns
  // before it touches the registry, and that outcome is recorded and logged like the others.
  const DnsRuleOutcome outcome = DnsPolicyKeys{}.InstallDnsRule(host.platform, servers);
  host.dnsRuleState = std::string(DnsRuleOutcomeText(outcome));
  std::string message = host.dnsRuleState;
  if (!servers.empty()) message += " . -> " + JoinServerList(servers);
  LogLine(host, "[dns_policy]", message);
}

platform::LockTake ClaimDnsRule(CoreHost& host) {
  std::lock_guard lock(host.dnsMutex);
  const platform::LockTake taken = TakeRuleLock(host.platform, platform::LockHold::kSession);
  switch (taken) {
    case platform::LockTake::kTaken:
      break;
    case platform::LockTake::kHeldElsewhere:
      LogLine(host, "[dns_policy]",
              "the rule is in use by a running host of another logon session; not connecting");
      break;
    case platform::LockTake::kBusy:
      LogLine(host, "[dns_policy]",
              "the rule lock was still held for a moment by another host after " +
                  RuleLockWaitText() + "; not connecting");
      break;
    case platform::LockTake::kFailed:
      LogLine(host, "[dns_policy]",
              "the rule lock cannot be taken (" + host.platform.dnsRuleLock.FailureReason() +
                  "); not connecting");
      break;
  }
  return taken;
}

// Releases the lock only. The rule key and `dnsRuleState` stay as they are, unlike in
// RemoveDnsPolicy.
void LetGoOfDnsRule(CoreHost& host) {
  std::lock_guard lock(host.dnsMutex);
  host.platform.dnsRuleLock.Release();
}

void RemoveDnsPolicy(CoreHost& host, std::string_view reason) {
  namespace core = contract::core;
  std::lock_guard lock(host.dnsMutex);
  const RuleRemovalResult result = RemoveDnsRuleUnlessInUse(host.platform);
  const std::string because = " (" + std::string(reason) + ")";
  switch (result.outcome) {
    case RuleRemoval::Removed:
      LogLine(host, "[dns_policy]", "removed" + because);
      break;
    case RuleRemoval::NotThere:
      // Worth a line only if this host had installed the rule and something else deleted it; a
      // session that never got a rule ends without one.
      if (host.dnsRuleState == core::kDnsRuleInstalled) {
        LogLine(host, "[dns_policy]", "already gone" + because);
      }
      break;
    case RuleRemoval::InUse:
      // Only a rule that this host could not remove earlier is at stake: the other host's
      // installation writes the key afresh.
      if (host.dnsRuleState != core::kDnsRuleNone) {
        LogLine(host, "[dns_policy]",
                "left in place" + because + ": in use by a running host of another logon session");
      }
      break;
    case RuleRemoval::Failed:
      LogLine(host, "[dns_policy]", "removal failed" + because + ": " + result.reason);
      // Returns before the reset below, so "failed" survives this call. If the next removal then
      // finds the rule in use elsewhere, it logs "left in place" and only then sets "none".
      host.dnsRuleState = std::string(core::kDnsRuleFailed);
      return;
  }
  host.dnsRuleState = std::string(core::kDnsRuleNone);
}

std::string CurrentDnsRuleState(CoreHost& host) {
  std::lock_guard lock(host.dnsMutex);
  return host.dnsRuleState;
}

RuleRemovalResult SweepLeftoverDnsRule(CoreHost& host) {
  RuleRemovalResult result;
  {
    // The mutex covers the removal alone and is released before the note is stored. NotThere and
    // InUse leave no note.
    std::lock_guard lock(host.dnsMutex);
    result = RemoveDnsRuleUnlessInUse(host.platform);
  }
  if (result.outcome == RuleRemoval::Removed) {
    SetPendingDnsNote(host, std::string(kSweptRuleNote));
  } else if (result.outcome == RuleRemoval::Failed) {
    SetPendingDnsNote(host, std::string(kSweepFailedNote) + ": " + result.reason);
  }
  return result;
}

}  // namespace vx::host
