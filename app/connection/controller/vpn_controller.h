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
#include "app/connection/recovery/tunnel_survival_watchdog.h"
#include "app/connection/state/vpn_state.h"
#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_settings.h"
#include "app/exceptions_runtime/vpn_exceptions_apply_outcome.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/subscription.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/time/stopwatch.h"
#include "app/providers/state_controller.h"

namespace vx {

class ConnectFailureHandler;
class LocationController;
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
    static constexpr Duration askSettle = std::chrono::seconds(4);
    static constexpr Duration userStopSettle = std::chrono::seconds(8);
    static constexpr Duration truthCheckThrottle = std::chrono::seconds(15);
    static constexpr Duration transportRecoveryBackoff[] = {std::chrono::seconds(6), std::chrono::seconds(15),
                                                            std::chrono::seconds(30), std::chrono::seconds(60)};
    static constexpr Duration windowsHealthProbeBudget = std::chrono::seconds(8);
    static constexpr Duration windowsHealthRetryGap = std::chrono::seconds(3);
    static constexpr Duration windowsCondemnWindow = std::chrono::seconds(30);
    static constexpr Duration coreAliveQueryLimit = std::chrono::seconds(1);
    static constexpr Duration kDnsPolicySettle = std::chrono::seconds(3);

    // Already publishes the initial state; listens to the core and starts the health tick.
    static std::shared_ptr<VpnController> create(VpnControllerServices services);

    QCoro::Task<> setMode(VpnMode mode, SetModeOptions options = {});
    QCoro::Task<> toggleConnection();
    // The home screen's actions beside an error.
    QCoro::Task<> retryVpnPermission();
    QCoro::Task<bool> openVpnSettings();
    // A sign-in succeeded: an error that reported the account's state no longer holds.
    void accountSignedIn();
    // Reconnects the tunnel the user had on when it no longer runs (shouldWatchdogReconnect).
    // True when a reconnect request was taken.
    QCoro::Task<bool> maybeReconnectAfterKill(ReconnectTrigger trigger);
    // Re-runs the connect for a new server choice while a session exists; otherwise nothing.
    QCoro::Task<> applyFullVpnLocationChoice();
    // Re-runs the connect with the exceptions the user wants now.
    QCoro::Task<VpnExceptionsApplyOutcome> reapplyVpnExceptions();
    // The exception rules the connected tunnel carries; none unless a gaming tunnel is connected.
    std::optional<VpnExceptionRules> appliedVpnExceptions() const;
    // Brings what is shown in line with whether the native session runs.
    QCoro::Task<> reconcileWithNativeSession(bool force = false);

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
    bool recoveryInFlight() const { return _recoveryInFlight; }
    // Start-up restore is over.
    bool bootstrapDone() const { return _bootstrapDone; }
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
    QCoro::Task<> retryApply(VpnMode mode, bool automatic, VpnState previous, bool previousCoreStopped) override {
        return _applyMode(mode, automatic, RetryOf{std::move(previous), previousCoreStopped});
    }
    void actionLine(std::string_view event, std::optional<std::string> extra) override {
        _event(event, std::move(extra));
    }

    // Publishes a new state; entering `connected` prints "ui_connected" and schedules the DNS check.
    void setState(VpnState next);

    // A retry runs as the request it repeats: from that request's previous state, with its
    // mark of whether the tunnel that was up has been stopped.
    struct RetryOf {
        VpnState previous;
        bool previousCoreStopped = true;
    };
    QCoro::Task<> _applyMode(VpnMode mode, bool automatic, std::optional<RetryOf> retryOf = std::nullopt);
    QCoro::Task<> _connect(VpnMode mode, VpnState previous, bool automatic);
    QCoro::Task<> _connectFullVpnDedicated(std::string chatId, std::optional<VpnState> previous);
    // The subscription-based path, for every other mode where the platform runs one.
    QCoro::Task<> _connectSubscription(VpnMode mode, std::string chatId, VpnState previous, bool automatic);
    // One attempt for the location (none: the default route), with the exceptions of the moment.
    QCoro::Task<> _connectFullVpnAt(std::string chatId, std::optional<std::string> locationId,
                                    std::int64_t locationGeneration, std::optional<VpnState> previous);
    QCoro::Task<bool> _exceptionsFallback(std::exception_ptr failure, std::string chatId,
                                          std::shared_ptr<LocationController> locations,
                                          std::optional<std::string> locationId, std::optional<VpnState> previous);
    QCoro::Task<bool> _pinExceptionsForRestore(std::optional<VpnState> previous);
    // Stores the exception settings with this hold-back record; false (logged) when that fails.
    QCoro::Task<bool> _storeHeld(std::optional<HeldBack> held);
    bool _fullConnectedWith(const std::string& fingerprint) const;
    std::shared_ptr<LocationController> _locations() const;
    // Where a Full VPN attempt starting now goes, when the account and the locations are at hand
    // without waiting; none otherwise or when no attempt would start.
    std::optional<std::string> _attemptLocationAtHand() const;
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
    QCoro::Task<> _storeLastMode(std::string mode);

    // Hooks that the rest of connection control fills in: core events and session truth,
    // transport recovery, the DNS policy check and the location controller.
    QCoro::Task<> _bootstrap();
    void _wireCoreEvents();
    void _onCoreEvent(const VpnCoreEvent& event);
    bool _falsifierDue(bool force);
    QCoro::Task<> _askTheServiceWhatIsTrue();
    void _onAskSettled();
    void _scheduleTransportRecovery(bool verifyConnected);
    QCoro::Task<> _runTransportRecovery(std::int64_t generation, bool verified);
    QCoro::Task<> _recoveryAttempts(std::int64_t generation, bool verified);
    bool _recoveryStillWanted(std::int64_t generation);
    QCoro::Task<bool> _datapathProvenHealthy(VpnMode mode, std::int64_t generation);
    QCoro::Task<bool> _windowsDatapathSurvives(std::int64_t generation);
    void _noteTrafficDoubt(bool unverified);
    void _publishStatus(ConnectionStatus status);
    void _checkWindowsDnsPolicySoon();
    QCoro::Task<> _checkWindowsDnsPolicy();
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
    // The recovery in flight is the health tick's routine check and has not decided to reconnect.
    bool _recoveryRoutine = false;
    std::shared_ptr<CompletionGate> _recoveryEnded;
    // Requests taken (applied or queued) so far: a recovery stands down once a newer one exists.
    std::int64_t _requestsTaken = 0;
    std::optional<TimePoint> _lastTruthCheckAt;
    bool _bootstrapDone = false;
    // The rules the last attempt started with (none: no exceptions), and their fingerprint.
    std::optional<VpnExceptionRules> _attemptRules;
    std::optional<std::string> _attemptExceptionsFingerprint;
    bool _exceptionsFallbackRunning = false;
    std::optional<std::string> _expectedExit;
    // Mirrors of the last probe round run by anyone, for logs only: verdicts read their own round.
    bool _verificationUnavailable = false;
    bool _carriesWithoutExitCheck = false;
    std::string _lastProbeNote;
    bool _exitUnverifiableNoted = false;
    // False from the start of a request that found a tunnel up until that tunnel's core is stopped.
    bool _previousCoreStopped = true;
    // Whether the current location attempt has stopped whatever core ran before it; false until
    // then, also when no tunnel was up.
    bool _attemptStoppedCore = false;

    // The phase lines of the current request: its mode's token, its start and its last phase.
    std::string _phaseMode;
    std::optional<Stopwatch> _phaseClock;
    std::string _phase;
};

}  // namespace vx
