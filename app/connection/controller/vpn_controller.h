#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/core_client/vpn_core_api.h"
#include "app/backend/api_client.h"
#include "app/settings/user_storage.h"
#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/providers/provider_container.h"
#include "app/providers/state_controller.h"
#include "app/foundation/time/stopwatch.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/async/subscription.h"

namespace vx {

struct SetModeOptions {
    bool automatic = false;   // the watchdog or transport recovery asks, not the user
    bool keepBudget = false;  // a drained request: same attempt id, the budget left as it is
};

struct StopCoreOptions {
    std::optional<std::string> cause;
    bool userInitiated = false;
};

// The one owner of the VPN connection. It turns every mode request into at most one apply at a
// time, with at most one request waiting behind it, inside a 30 s connect budget; it stops the
// core with a stated cause, classifies failures into the published state and plays the cues.
// UI thread only; made by vpnProvider.
class VpnController final : public StateController<VpnState>, public std::enable_shared_from_this<VpnController> {
public:
    using Duration = Clock::Duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr Duration windowsHealthInterval = std::chrono::seconds(15);
    static constexpr Duration kConnectBudget = std::chrono::seconds(30);
    static constexpr Duration kDrainPause = std::chrono::milliseconds(600);
    static constexpr Duration kSessionRestoreWait = std::chrono::seconds(4);

    // Already publishes the initial state; listens to the core and starts the health tick.
    static std::shared_ptr<VpnController> create(ProviderContainer& container);

    QCoro::Task<> setMode(VpnMode mode, SetModeOptions options = {});
    QCoro::Task<> toggleConnection();
    // The home screen's actions beside an error.
    QCoro::Task<> retryVpnPermission();
    QCoro::Task<bool> openVpnSettings();

    void dispose() override;

    // --- Shared with the connect paths (the Full VPN attempt) ---------------------------------

    // Publishes a new state; entering `connected` prints "ui_connected" and schedules the DNS check.
    void setState(VpnState next);
    QCoro::Task<> _safelyStopCore(StopCoreOptions options = {});
    QCoro::Task<bool> _ensureVpnPermission();
    void _fireConnect();
    void _fireDisconnect();
    void _event(std::string_view name, std::optional<std::string> extra = std::nullopt);

    std::int64_t attemptId() const { return _attemptId; }
    std::int64_t prepareGeneration() const { return _prepareGeneration; }
    std::int64_t userGeneration() const { return _userGeneration; }
    // What is left of the connect budget, between zero and `cap`; the whole cap with no deadline.
    Duration connectBudgetRemaining(Duration cap) const;
    std::optional<TimePoint> connectDeadline() const { return _connectDeadline; }

    // --- Read by the rest of connection control and by tests -----------------------------------

    VpnMode baseMode() const { return _baseMode; }
    bool applyInFlight() const { return _applyInFlight; }
    std::optional<VpnMode> pendingMode() const { return _pendingMode; }
    bool modeRequested() const { return _modeRequested; }
    std::optional<VpnMode> permissionDeniedMode() const { return _permissionDeniedMode; }
    std::optional<TimePoint> lastUserStopAt() const { return _lastUserStopAt; }
    void requestLocationSwitch() { _locationSwitchRequested = true; }
    void requestExceptionsReapply() { _exceptionsReapplyRequested = true; }

    explicit VpnController(ProviderContainer& container);  // use create()

private:
    using PhasePrinter = std::function<void(std::string_view)>;

    QCoro::Task<> _applyMode(VpnMode mode, bool automatic);
    QCoro::Task<> _connect(VpnMode mode, const VpnState& previous);
    QCoro::Task<> _connectFullVpnDedicated(std::string chatId, PhasePrinter phase, std::optional<VpnState> previous);
    QCoro::Task<> _handleApplyFailure(std::exception_ptr failure, VpnState previous, bool coreStarted, VpnMode mode,
                                      bool automatic);
    // True when a failure must keep the tunnel's state: a core of ours still runs.
    QCoro::Task<bool> _sessionStillLiveAfterFailure(bool coreStarted);
    QCoro::Task<bool> _ourVpnRunning();
    // Keeps or restores what the running tunnel shows after a failure its request could not undo.
    void _keepLiveTunnel(const VpnState& previous, const std::string& message);
    void _publishFailure(ConnectionStatus connection, const std::string& message, const VpnState& previous);
    void _teardownGameKeeper();

    std::shared_ptr<VpnCoreApi> _core() const;
    std::shared_ptr<ApiClient> _api() const;
    QCoro::Task<std::shared_ptr<UserStorage>> _storage() const;

    // Hooks that the rest of connection control fills in: core events and session truth,
    // transport recovery, the DNS policy check and the location controller.
    void _wireCoreEvents();
    void _onCoreEvent(const VpnCoreEvent& event);
    void _scheduleTransportRecovery(bool verifyConnected);
    QCoro::Task<> reconcileWithNativeSession(bool force);
    void _checkWindowsDnsPolicySoon();
    void _noteLocationDisconnected();

    std::string _stateWord() const;

    ProviderContainer& _container;
    std::shared_ptr<Clock> _time;
    Stopwatch _clock;
    TimerHandle _healthTimer;
    Subscription _coreEventsSub;
    TimerHandle _askTimer;
    TimerHandle _dnsPolicyTimer;

    VpnMode _baseMode = VpnMode::off;
    bool _applyInFlight = false;
    std::optional<VpnMode> _pendingMode;
    bool _pendingAuto = false;
    bool _modeRequested = false;
    std::int64_t _attemptId = 0;
    std::int64_t _userGeneration = 0;
    std::int64_t _prepareGeneration = 0;
    std::optional<TimePoint> _connectDeadline;
    bool _locationSwitchRequested = false;
    bool _exceptionsReapplyRequested = false;
    std::optional<TimePoint> _lastUserStopAt;
    bool _recoveryInFlight = false;
    std::optional<std::string> _expectedExit;
    bool _exitUnverifiableNoted = false;
    bool _sessionRetryInFlight = false;
    std::optional<VpnMode> _permissionDeniedMode;
    // False from the start of a request that found a tunnel up until that tunnel's core is stopped.
    bool _previousCoreStopped = true;
};

}  // namespace vx
