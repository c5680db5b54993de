#pragma once
// The DNS rule over a core session's life: claimed by the start, installed by a worker once the
// core is up, removed when the session ends, and a rule left by an earlier run swept at start-up.
// The rule lock (dns_rule_owner.h) decides whose the rule is.

#include <cstdint>
#include <string>
#include <string_view>

#include "core_host/core_host.h"
#include "core_host/dns_policy_keys.h"

namespace vx::host {

inline constexpr std::string_view kSweptRuleNote = "swept a rule left by a previous session";
inline constexpr std::string_view kSweepFailedNote =
    "could not sweep a rule left by a previous session";

// Body of the detached worker started when the core reports its start. Looks for the tunnel's
// DNS servers up to 10 times, 200 ms apart, and installs the rule; gives up silently as soon as
// the session it belongs to (`startGeneration`) has ended or been replaced.
void DnsPolicyWorker(CoreHost& host, std::int64_t startGeneration);
// A start takes the rule lock for its session before its core runs and holds it until its session
// ends, waiting out another host's moment. When the lock is not taken, a "[dns_policy]" line says
// why and the start must not go on.
platform::LockTake ClaimDnsRule(CoreHost& host);
// A start that fails before its core runs lets its claim go.
void LetGoOfDnsRule(CoreHost& host);
// Under the DNS mutex: removes the rule unless a running host of another logon session holds it,
// lets the lock go and logs what happened. The state becomes "none", or "failed" while a rule
// that could not be removed may still be in force (every later stop tries again).
void RemoveDnsPolicy(CoreHost& host, std::string_view reason);
// "none", or the text of the last installation's outcome.
std::string CurrentDnsRuleState(CoreHost& host);
// At channel registration: deletes a rule an earlier run left behind, unless a running host of
// another logon session holds it, and leaves a note of a removal or of a failed one for the next
// session log.
RuleRemovalResult SweepLeftoverDnsRule(CoreHost& host);

}  // namespace vx::host
