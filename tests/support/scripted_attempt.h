#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/providers/provider_container.h"
#include "app/foundation/time/clock.h"

namespace vx::test {

using namespace std::chrono_literals;

// One Full VPN attempt as a test wants it to go. The attempt prepares (as if it fetched and built
// the configuration), stops the older core, asks for the VPN permission, starts the core through
// the real core client and proves the path; it fails where the script says, and otherwise
// publishes the connected state the way the real attempt does.
struct AttemptScript {
    Clock::Duration prepareTakes = 1s;
    std::exception_ptr failBeforeStart;  // after the prepare, before anything is stopped
    Clock::Duration proveTakes = 500ms;
    std::exception_ptr failAfterStart;   // once the core runs; the core is stopped first
    std::string node = "de1";
};

class ScriptedAttempt final : public FullVpnAttempt {
public:
    explicit ScriptedAttempt(ProviderContainer& container) : _container(container) {}

    std::deque<AttemptScript> scripts;  // one per attempt, then `fallback`
    AttemptScript fallback;

    struct Seen {
        std::int64_t attemptId = 0;
        std::int64_t prepareGeneration = 0;
        Clock::Duration budgetLeft{};
        std::string chatId;
        bool previousConnected = false;
    };
    std::vector<Seen> seen;
    int cancelPendingCalls = 0;

    QCoro::Task<> connect(VpnController& controller, FullVpnAttemptRequest request) override;
    void cancelPending() override { ++cancelPendingCalls; }

    // A small configuration that the Windows conversion accepts.
    static Json configuration(const std::string& node);

private:
    AttemptScript _next();

    ProviderContainer& _container;
};

}  // namespace vx::test
