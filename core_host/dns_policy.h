#pragma once
// The DNS rule over a core session's life: installed by a worker once the core is up, removed
// when the session ends, and a rule left by an earlier run swept at start-up.

#include <cstdint>
#include <string>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

inline constexpr std::string_view kSweptRuleNote = "swept a rule left by a previous session";

// Body of the detached worker started when the core reports its start. Looks for the tunnel's
// DNS servers up to 10 times, 200 ms apart, and installs the rule; gives up silently as soon as
// the session it belongs to (`startGeneration`) has ended or been replaced.
void DnsPolicyWorker(CoreHost& host, std::int64_t startGeneration);
// Removes the rule under the DNS mutex, logs what happened and resets the state to "none".
void RemoveDnsPolicy(CoreHost& host, std::string_view reason);
// "none", or the text of the last installation's outcome.
std::string CurrentDnsRuleState(CoreHost& host);
// At channel registration: deletes a rule an earlier run left behind and leaves a note for the
// next session log. True when there was one.
bool SweepLeftoverDnsRule(CoreHost& host);

}  // namespace vx::host
