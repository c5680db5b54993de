#pragma once

#include <deque>
#include <memory>
#include <string>

#include "app/settings/session_bearer.h"
#include "app/connection/state/app_state.h"
#include "app/providers/provider_container.h"
#include "app/foundation/log/log.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "engine/messenger.h"
#include "tests/support/clock_task_runner.h"
#include "tests/support/fake_core_host.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/recording_cues.h"
#include "tests/support/scripted_attempt.h"
#include "tests/support/scripted_tunnel_probe.h"

namespace vx::test {

// Disconnected, mode off, no error, no node, no configuration: what "off" publishes.
bool isInitialState(const VpnState& state);

// The application's connection side over the fake host, all on one virtual clock: the real core
// client and controller, a settings store in memory with a usable account, recording sounds and
// notices, and a scripted Full VPN attempt.
class ConnectionWorld {
public:
    ConnectionWorld();
    ~ConnectionWorld();
    ConnectionWorld(const ConnectionWorld&) = delete;
    ConnectionWorld& operator=(const ConnectionWorld&) = delete;

    VpnController& controller() { return container->controller(vpnProvider); }
    VpnState state() { return container->read(vpnProvider); }

    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return syncWait(*clock, std::move(task));
    }
    // Lets virtual time pass, delivering channel traffic on the way.
    void pass(Clock::Duration span) { clock->advance(span); }

    std::string storedSetting(const std::string& key) const;
    std::vector<std::string> linesWith(std::string_view part) const;
    // What follows the milliseconds in each action line of `event` ("" for a line without extra).
    std::vector<std::string> actionExtras(std::string_view event) const;

    LogCapture log;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ClockTaskRunner> uiRunner = std::make_shared<ClockTaskRunner>(*clock);
    std::shared_ptr<ClockTaskRunner> hostRunner = std::make_shared<ClockTaskRunner>(*clock);
    engine::Messenger messenger{uiRunner, hostRunner};
    FakeCoreHost host{*clock, messenger.platformSide()};
    std::shared_ptr<MemorySettingsBackend> settings = std::make_shared<MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<CueLog> cues = std::make_shared<CueLog>();
    std::shared_ptr<RecordingSnackBars> snackBars = std::make_shared<RecordingSnackBars>(cues);
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::shared_ptr<ScriptedAttempt> attempt;  // over the container's core client

    // The probe every round through the tunnel runs (the liveness path); path checks pass.
    std::shared_ptr<ScriptedTunnelProbe> probe;

private:
    CancellationSource _ending;  // ends the probes still waiting when the world goes
};

}  // namespace vx::test
