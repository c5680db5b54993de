#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/connection/attempt/full_vpn_attempt_base.h"
#include "app/exceptions/vpn_exception_rules.h"
#include "app/foundation/time/clock.h"

namespace vx::test {

using namespace std::chrono_literals;

// What the outside world does during one Full VPN attempt: how long the configuration takes to
// arrive and whether it fails, which node it names, how long the data path takes to prove and
// whether that fails. Everything else (the currency checks, the stop causes, the permission, the
// start through the real core client, the connected state) is production's FullVpnAttemptBase.
struct AttemptScript {
    Clock::Duration prepareTakes = 1s;
    std::exception_ptr failBeforeStart;  // the prepare fails (after it took its time)
    Clock::Duration proveTakes = 500ms;
    std::exception_ptr failAfterStart;  // the proof fails, once the core runs
    std::string node = "de1";
};

class ScriptedAttempt final : public FullVpnAttemptBase {
public:
    ScriptedAttempt(std::shared_ptr<VpnCoreApi> core, std::shared_ptr<Clock> clock);

    std::deque<AttemptScript> scripts;  // one per attempt, then `fallback`
    AttemptScript fallback;

    // What each attempt was handed, as it began.
    struct Seen {
        std::int64_t attemptId = 0;
        std::int64_t prepareGeneration = 0;
        Clock::Duration budgetLeft{};
        std::string chatId;
        bool previousConnected = false;
        std::string phaseAtStart;  // what the port reported before the attempt entered its own
        std::optional<std::string> locationId;
    };
    std::vector<Seen> seen;
    int cancelPendingCalls = 0;
    // The exception rules a build takes, carried under "vx_vpn_exceptions" as a real build does.
    std::function<std::optional<VpnExceptionRules>()> exceptionRules;

    void cancelPending() override { ++cancelPendingCalls; }

    // A small configuration that the Windows conversion accepts.
    static Json configuration(const std::string& node);

protected:
    QCoro::Task<SubscriptionConfig> prepare(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) override;
    QCoro::Task<> proveDataPath(std::shared_ptr<AttemptPort> port, SubscriptionConfig config) override;

private:
    AttemptScript _next();

    std::shared_ptr<Clock> _clock;
    AttemptScript _current;
};

}  // namespace vx::test
