#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/attempt_port.h"
#include "app/connection/controller/connect_failure_site.h"
#include "app/connection/controller/request_queue.h"
#include "app/connection/controller/vpn_controller_services.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/async/subscription.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/time/stopwatch.h"
#include "app/providers/state_controller.h"

namespace vx {

class ConnectFailureHandler;
class UserStorage;
struct VpnCoreEvent;

struct SetModeOptions {
    bool automatic = false;   // the watchdog or transport recovery asks, not the user
    bool keepBudget = false;  // a drained request: same attempt id, the budget left as it is
};

// The one owner of the VPN connection. It turns every mode request into at most one apply at a
// time, with at most one request waiting behind it, inside a 30 s connect budget (RequestQueue);
// it stops the core with a stated cause, hands a gamingFirst request to its Full VPN attempt
// through the narrow AttemptPort, stores the last mode and plays the cues (ConnectionCues) once
// the attempt has connected, and lets ConnectFailureHandler classify failures into the published
// state. Where it is given a subscription-based path (other platforms), every other mode runs
// there through the same port. UI thread only; made by vpnProvider.
class VpnController final : public StateController<VpnState>,
                            public AttemptPort,
                            private ConnectFailureSite,
                            public std::enable_shared_from_this<VpnController> {
public:
    using Duration = Clock::Duration;
    using TimePoint = RequestQueue::TimePoint;

    static constexpr Duration windowsHealthInterval = std::chrono::seconds(15);
    static constexpr Duration kConnectBudget = RequestQueue::kConnectBudget;
    static constexpr Duration kDrainPause = std::chrono::milliseconds(600);

    // Already publishes the initial state; listens to the core and starts the health tick.
    static std::shared_ptr<VpnController> create(VpnControllerServices services);

    QCoro::Task<> setMode(VpnMode mode, SetModeOptions options = {});
    QCoro::Task<> toggleConnection();
    // The home screen's actions beside an error.
    QCoro::Task<> retryVpnPermission();
    QCoro::Task<bool> openVpnSettings();

    void dispose() override;

    // --- Read by the rest of connection control and by tests -----------------------------------

    VpnMode baseMode() const { return _baseMode; }
    bool applyInFlight() const { return _queue.applyInFlight(); }
    std::optional<VpnMode> pendingMode() const { return _queue.pendingMode(); }
    bool modeRequested() const { return _modeRequested; }
    std::optional<VpnMode> permissionDeniedMode() const;
    std::optional<TimePoint> lastUserStopAt() const { return _lastUserStopAt; }
    std::int64_t attemptId() const { return _queue.attemptId(); }
    std::int64_t prepareGeneration() const { return _queue.prepareGeneration(); }
    std::int64_t userGeneration() const { return _queue.userGeneration(); }
    std::optional<TimePoint> connectDeadline() const override { return _queue.connectDeadline(); }
    void requestLocationSwitch() { _locationSwitchRequested = true; }
    void requestExceptionsReapply() { _exceptionsReapplyRequested = true; }

    explicit VpnController(VpnControllerServices services);  // use create()
    ~VpnController() override;

private:
    struct StopCoreOptions {
        std::optional<std::string> cause;
        bool userInitiated = false;
    };

    // --- AttemptPort: what the Full VPN attempt may ask --------------------------------------
    QCoro::Task<> stopCore(std::optional<std::string> cause) override;
    QCoro::Task<bool> ensureVpnPermission() override;
    void publishConnected(SubscriptionConfig config) override;
    Duration budgetLeft(Duration cap) const override;
    void setExpectedExit(std::optional<std::string> exit) override { _expectedExit = std::move(exit); }
    // One round for `_expectedExit`; its result is also mirrored into the last-round fields below.
    QCoro::Task<ProbeRoundResult> probePasses(Duration budget) override;
    void markTrafficCheck() override;
    void healthNote(std::string text) override;
    void event(std::string_view name, std::string extra) override { _event(name, std::move(extra)); }
    bool isCurrent(std::int64_t generation) const override;
    void setPhase(std::string_view phase) override;
    std::string phase() const override;

    // --- ConnectFailureSite: what the failure handling may ask -------------------------------
    const VpnState& currentState() const override { return state(); }
    void publish(VpnState next) override { setState(std::move(next)); }
    bool ownerGone() const override { return disposed(); }
    bool requestWaiting() const override { return _queue.pendingMode().has_value(); }
    bool olderTunnelMayRun() const override { return !_previousCoreStopped; }
    QCoro::Task<bool> ourVpnRunning() override { return _ourVpnRunning(); }
    QCoro::Task<> retryApply(VpnMode mode, bool automatic) override { return _applyMode(mode, automatic); }
    void actionLine(std::string_view event, std::optional<std::string> extra) override {
        _event(event, std::move(extra));
    }

    // Publishes a new state; entering `connected` prints "ui_connected" and schedules the DNS check.
    void setState(VpnState next);

    QCoro::Task<> _applyMode(VpnMode mode, bool automatic);
    QCoro::Task<> _connect(VpnMode mode, VpnState previous, bool automatic);
    QCoro::Task<> _connectFullVpnDedicated(std::string chatId, std::optional<VpnState> previous);
    // The subscription-based path, for every other mode where the platform runs one.
    QCoro::Task<> _connectSubscription(VpnMode mode, std::string chatId, VpnState previous, bool automatic);
    // What a successful attempt leaves to the controller: the last mode stored, the connect cues.
    QCoro::Task<> _afterConnected();
    // Never fails: what the host cannot do is logged.
    QCoro::Task<> _safelyStopCore(StopCoreOptions options);
    // False when the host cannot say; that is logged.
    QCoro::Task<bool> _ourVpnRunning();
    void _teardownGameKeeper();
    void _event(std::string_view name, std::optional<std::string> extra = std::nullopt);
    std::string _stateWord() const;
    QCoro::Task<std::shared_ptr<UserStorage>> _storage() const;

    // Hooks that the rest of connection control fills in: core events and session truth,
    // transport recovery, the DNS policy check and the location controller.
    void _wireCoreEvents();
    void _onCoreEvent(const VpnCoreEvent& event);
    void _scheduleTransportRecovery(bool verifyConnected);
    QCoro::Task<> reconcileWithNativeSession(bool force);
    void _checkWindowsDnsPolicySoon();
    void _noteLocationDisconnected();

    VpnControllerServices _services;
    std::shared_ptr<Clock> _time;
    Stopwatch _clock;
    RequestQueue _queue;
    std::unique_ptr<ConnectFailureHandler> _failures;
    TimerHandle _healthTimer;
    Subscription _coreEventsSub;
    TimerHandle _askTimer;
    TimerHandle _dnsPolicyTimer;

    VpnMode _baseMode = VpnMode::off;
    bool _modeRequested = false;
    bool _locationSwitchRequested = false;
    bool _exceptionsReapplyRequested = false;
    std::optional<TimePoint> _lastUserStopAt;
    bool _recoveryInFlight = false;
    std::optional<std::string> _expectedExit;
    // Mirrors of the last probe round run by anyone, for logs only: verdicts read their own round.
    bool _verificationUnavailable = false;
    bool _carriesWithoutExitCheck = false;
    std::string _lastProbeNote;
    bool _exitUnverifiableNoted = false;
    // False from the start of a request that found a tunnel up until that tunnel's core is stopped.
    bool _previousCoreStopped = true;

    // The phase lines of the current request: its mode's token, its start and its last phase.
    std::string _phaseMode;
    std::optional<Stopwatch> _phaseClock;
    std::string _phase;
};

}  // namespace vx
