/*
 * Drives the VPN connection from a mode request to a published state. setMode filters a request,
 * queues it behind a running apply or runs it through _applyMode, which either stops the core or
 * goes through _connect to one of two connect paths. While such a path runs, it calls back through
 * the port methods to stop the core, probe the tunnel and publish the connected state. Coroutines
 * hold a shared pointer to the controller where they use it after a wait, and test disposed()
 * after a wait before publishing. The request queue supplies the attempt id, budget and generation
 * that tie log lines and callbacks to one request.
 */
#include "app/connection/controller/vpn_controller.h"

#include <stdexcept>

#include "app/backend/api_exception.h"
#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/connection/controller/connect_failure_handler.h"
#include "app/connection/controller/failure_type_name.h"
#include "app/connection/cues/connection_cues.h"
#include "app/connection/probes/dns_policy_notice.h"
#include "app/connection/probes/probe_round.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/connection/subscription/subscription_connect.h"
#include "app/core_client/vpn_core_api.h"
#include "app/dormant/game_session_keeper.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/locations/location_controller.h"
#include "app/settings/user_storage.h"
#include "contract/core_channel.h"

namespace vx {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// " err=<type> detail=<what it says>" for the action line of a failure that is not passed on.
std::string failureExtra(const std::exception_ptr& failure) {
    return "err=" + failureTypeName(failure) + " detail=" + describeException(failure);
}

}  // namespace

// Members are built in the header's declaration order, which matters here: _time reads
// _services.clock, and _clock and _queue are then built on _time. The failure handler comes last
// and reaches the controller only through its ConnectFailureSite side.
VpnController::VpnController(VpnControllerServices services)
    : StateController<VpnState>(VpnState::initial()),
      _services(std::move(services)),
      _time(_services.clock),
      _clock(*_time),
      _queue(_time),
      _failures(std::make_unique<ConnectFailureHandler>(static_cast<ConnectFailureSite&>(*this), _services)) {}

// Defined here because the header only forward-declares ConnectFailureHandler, and destroying the
// unique_ptr to it needs the full type.
VpnController::~VpnController() = default;

// Construction is split in two because shared_from_this() and weak_from_this() work only once a
// shared_ptr owns the object; a coroutine started from the constructor would fail.
std::shared_ptr<VpnController> VpnController::create(VpnControllerServices services) {
    auto controller = std::make_shared<VpnController>(std::move(services));
    spawn(controller->_bootstrap(), "start-up restore");
    controller->_wireCoreEvents();
    // The tick captures a weak pointer, since the controller owns the timer handle and a strong
    // capture would keep it alive for good. A tick in any state but connected does nothing.
    controller->_healthTimer =
        controller->_time->periodic(windowsHealthInterval, [weak = std::weak_ptr<VpnController>(controller)] {
            const auto self = weak.lock();
            if (self && !self->disposed() && self->state().connection == ConnectionStatus::connected) {
                self->_scheduleTransportRecovery(true);
            }
        });
    return controller;
}

// Timers and the core subscription are cancelled before the base class is disposed, so none of
// them is still armed when the state goes away.
void VpnController::dispose() {
    _healthTimer.cancel();
    _coreEventsSub.cancel();
    _askTimer.cancel();
    _dnsPolicyTimer.cancel();
    StateController<VpnState>::dispose();
}

std::optional<VpnMode> VpnController::permissionDeniedMode() const { return _failures->permissionDeniedMode(); }

// --- Requests -------------------------------------------------------------------------------

QCoro::Task<> VpnController::setMode(VpnMode mode, SetModeOptions options) {
    const auto self = shared_from_this();  // a request outlives its caller's interest
    const bool automatic = options.automatic;
    // Without a subscription path only off and gamingFirst can run. An automatic request for
    // another mode is dropped, while a user's is carried out as gamingFirst.
    if (mode != VpnMode::off && mode != VpnMode::gamingFirst && !_services.subscriptionPath) {
        if (automatic) {
            co_return;
        }
        mode = VpnMode::gamingFirst;
    }
    _modeRequested = true;
    // The expected exit belongs to a gamingFirst tunnel, and probePasses hands it to every round;
    // a request for another mode must not leave it behind.
    if (mode != VpnMode::gamingFirst) {
        _expectedExit.reset();
    }
    _exitUnverifiableNoted = false;
    if (!automatic) {
        _queue.noteUserRequest();
    }
    // An automatic request may only repeat the mode the user chose. With _baseMode at vorn, an
    // automatic gamingFirst stops here; with _baseMode at off, this test lets it through.
    if (automatic && _baseMode != VpnMode::off && _baseMode != mode) {
        co_return;
    }
    const bool rerunRequested = _locationSwitchRequested || _exceptionsReapplyRequested;
    // Being connected in the requested mode already makes the request a no-op, except for
    // gamingFirst with a location switch or exceptions reapply pending, which needs a fresh
    // connect. A user's request still records its mode as the base.
    if (mode != VpnMode::off && mode == state().mode && state().connection == ConnectionStatus::connected &&
        (mode != VpnMode::gamingFirst || !rerunRequested)) {
        if (!automatic) {
            _baseMode = mode;
        }
        co_return;
    }
    if (_queue.applyInFlight()) {
        if (!_queue.mayWait(automatic)) {
            co_return;  // an automatic request never displaces the user's
        }
        // While connecting, state().mode is the mode under way. If gamingFirst is connecting, a
        // second gamingFirst just waits for the result, but off or another mode makes the running
        // attempt obsolete, so it is cancelled instead of using up its budget.
        if (mode == VpnMode::off || mode != state().mode) {
            _queue.supersede();
            _services.attempt->cancelPending();
        }
        _queue.wait(mode, automatic);
        // Queued requests count as well as applied ones, so a running recovery notices the newer
        // request before it starts.
        ++_requestsTaken;
        logLine(log_tags::kModeTraceV1, "QUEUE " + std::string(token(mode)) + " auto=" + boolText(automatic) +
                                            " (in flight, pending now " + std::string(token(mode)) + ")");
        co_return;
    }

    _queue.beginApply(options.keepBudget);
    ++_requestsTaken;
    _event("action_started", "mode=" + std::string(token(mode)) + " auto=" + boolText(automatic) + " from=" +
                                 _stateWord() + " continuation=" + boolText(options.keepBudget));
    if (automatic) {
        _event("autoconnect_fired", "mode=" + std::string(token(mode)));
    }
    logLine(log_tags::kModeTraceV1, "APPLY " + std::string(token(mode)) + " auto=" + boolText(automatic) +
                                        " from=" + _stateWord() + " base=" + std::string(token(_baseMode)));

    // settle keeps a thrown failure as a value. The queue must be released or drained first; an
    // exception escaping here would leave the apply marked as in flight and make later requests
    // wait behind it.
    Outcome<void> applied = co_await settle(_applyMode(mode, automatic));
    if (disposed()) {
        co_return;
    }
    const std::string outcomeExtra = "mode=" + std::string(token(mode)) + " state=" + _stateWord();
    if (applied.failed()) {
        _event("failed", outcomeExtra);
    } else {
        logLine(log_tags::kModeTraceV1, "DONE  " + std::string(token(mode)) + " -> " + _stateWord());
        _event(state().connection == ConnectionStatus::connected ? "completed" : "ended_not_connected", outcomeExtra);
    }

    _queue.closeBudget();
    // With nobody waiting, the queue is freed before take() rethrows, so a caller that reacts to
    // the failure with a new request finds it idle.
    if (!_queue.pendingMode()) {
        _queue.finishApply();
        applied.take();  // the caller receives the request's failure
        co_return;
    }
    // Requests arriving during the pause replace the waiting one.
    co_await _time->sleep(kDrainPause, lifetime());
    if (disposed()) {
        co_return;
    }
    const RequestQueue::Waiting next = _queue.takeWaiting();
    logLine(log_tags::kModeTraceV1, "DRAIN pending=" + std::string(token(next.mode)) + " mode=" + _stateWord());
    // The waiting request is judged against the state after the pause. If gamingFirst waited and
    // gamingFirst is now connected with no rerun flag set, it is dropped; if the attempt ended
    // unconnected, it runs.
    const bool stillWanted = next.mode != state().mode || state().connection != ConnectionStatus::connected ||
                             (next.mode == VpnMode::gamingFirst && (_locationSwitchRequested || _exceptionsReapplyRequested));
    if (stillWanted) {
        // The drained request goes through the full setMode checks again but keeps the attempt id
        // and the remaining budget, so a chain of replaced requests does not earn a new budget
        // each time.
        co_await setMode(next.mode, {.automatic = next.automatic, .keepBudget = true});
    }
    // The first request's own failure reaches its caller only after the drained request has
    // finished.
    applied.take();
}

QCoro::Task<> VpnController::toggleConnection() {
    const auto self = shared_from_this();
    const auto tunnelShown = [this] {
        return state().connection == ConnectionStatus::connected || state().connection == ConnectionStatus::reconnecting;
    };
    // A shown tunnel is first checked against the native session. If the check finds it gone, the
    // tap ends there, because the user wanted to switch off something that is already down.
    if (tunnelShown()) {
        co_await reconcileWithNativeSession(true);
        if (disposed() || !tunnelShown()) {
            co_return;  // the check has published what is true
        }
        co_await setMode(VpnMode::off);
        co_return;
    }
    // Switching on picks the mode in the state, then the user's last chosen mode, then vorn. With
    // the first two off and no subscription path, vorn is passed on and setMode turns it into
    // gamingFirst.
    VpnMode mode = state().mode;
    if (mode == VpnMode::off) {
        mode = _baseMode;
    }
    if (mode == VpnMode::off) {
        mode = VpnMode::vorn;
    }
    co_await setMode(mode);
}

QCoro::Task<> VpnController::_applyMode(VpnMode mode, bool automatic, std::optional<RetryOf> retryOf) {
    const auto self = shared_from_this();
    // Only a user's request moves the base mode; automatic ones are measured against it in
    // setMode.
    if (!automatic) {
        _baseMode = mode;
    }
    // A retry must take the earlier state from the request it repeats: by then state() already
    // says connecting, and the fact that a tunnel was up would be lost.
    const VpnState previous = retryOf ? retryOf->previous : state();
    setState(state().copyWith({.clearError = true}));

    if (mode == VpnMode::off) {
        _teardownGameKeeper();
        co_await _safelyStopCore({.userInitiated = true});
        if (disposed()) {
            co_return;
        }
        _noteLocationDisconnected();
        // Off is published before the storage is touched, so a slow or failing write cannot keep a
        // stopped tunnel on screen.
        setState(VpnState::initial());
        const std::shared_ptr<UserStorage> storage = co_await _storage();
        co_await storage->preferences().setLastMode(std::string(token(VpnMode::off)));
        if (disposed()) {
            co_return;
        }
        // The cue sounds only if a tunnel was really up; switching off during a connect stays
        // silent.
        if (previous.connection == ConnectionStatus::connected) {
            _services.cues->disconnected();
        }
        co_return;
    }

    // The change that enters "connecting" carries where the attempt goes: one change, one publish.
    setState(
        state().copyWith({.connection = ConnectionStatus::connecting,
                          .mode = mode,
                          .attemptLocation = mode == VpnMode::gamingFirst ? _attemptLocationAtHand() : std::nullopt}));
    // A tunnel that was up keeps running until this request stops its core.
    _previousCoreStopped = retryOf ? retryOf->previousCoreStopped : previous.connection != ConnectionStatus::connected;
    // A connect failure goes to the failure handler and is not rethrown from here. Unless the
    // handler itself throws, setMode therefore sees a normal end and logs "ended_not_connected",
    // not "failed".
    Outcome<void> connected = co_await settle(_connect(mode, previous, automatic));
    if (connected.failed() && !disposed()) {
        const bool coreStarted =
            mode != VpnMode::gamingFirst && _services.subscriptionPath && _services.subscriptionPath->coreStarted();
        co_await _failures->handle(connected.error(), {.previous = previous,
                                                       .coreStarted = coreStarted,
                                                       .mode = mode,
                                                       .automatic = automatic});
    }
}

QCoro::Task<> VpnController::_connect(VpnMode mode, VpnState previous, bool automatic) {
    _phaseMode = std::string(token(mode));
    // The clock starts before the first wait, so the phase lines include the time spent opening
    // the storage.
    _phaseClock.emplace(*_time);
    _phase.clear();

    const std::shared_ptr<UserStorage> storage = co_await _storage();
    if (disposed()) {
        co_return;
    }
    setPhase("storage_ready");
    const std::optional<std::string> chatId = storage->account().chatId();
    // Both connect paths need the chat id, so an invalid one ends the request before any core is
    // stopped. Status code 0 is given because no server reply is involved.
    if (!isValidChatId(chatId)) {
        throw ApiException(accessCodeMissingMessage(), {.statusCode = 0});
    }
    if (mode != VpnMode::gamingFirst) {
        if (!_services.subscriptionPath) {
            // setMode lets no other mode through where there is no such path.
            throw std::logic_error("the subscription-based connect path does not run on this platform");
        }
        co_await _connectSubscription(mode, *chatId, std::move(previous), automatic);
        co_return;
    }
    setPhase("fullvpn_path_entered");
    // The flags are cleared before the attempt, not after it: one set while the attempt runs
    // survives and lets the next gamingFirst request past the already-connected test.
    _locationSwitchRequested = false;
    _exceptionsReapplyRequested = false;
    std::optional<VpnState> previousConnected;
    // Only a connected gamingFirst state is handed on as the earlier tunnel. Coming from a
    // connected vorn tunnel, the attempt receives none.
    if (previous.connection == ConnectionStatus::connected && previous.mode == VpnMode::gamingFirst) {
        previousConnected = previous;
    }
    co_await _connectFullVpnDedicated(*chatId, std::move(previousConnected));
    if (disposed()) {
        co_return;
    }
    setPhase("fullvpn_path_done");
}

QCoro::Task<> VpnController::_connectSubscription(VpnMode mode, std::string chatId, VpnState previous,
                                                  bool automatic) {
    const std::shared_ptr<SubscriptionConnect> path = _services.subscriptionPath;
    co_await path->connect(shared_from_this(), {.mode = mode,
                                                .chatId = std::move(chatId),
                                                .previous = std::move(previous),
                                                .automatic = automatic,
                                                .generation = _queue.prepareGeneration()});
    // The path can return without an exception and still not be connected, so the cue depends on
    // the published state.
    if (disposed() || state().connection != ConnectionStatus::connected) {
        co_return;
    }
    _services.cues->connected(state());  // the path has stored the mode
}

QCoro::Task<> VpnController::_afterConnected() {
    const auto self = shared_from_this();
    // The tunnel is proven and running: a mode that cannot be stored is logged, never turned
    // into an error in front of a working tunnel.
    Outcome<void> stored = co_await settle(_storeLastMode("gaming"));
    if (disposed()) {
        co_return;
    }
    if (stored.failed()) {
        _event("last_mode_not_stored", failureExtra(stored.error()));
    }
    _services.cues->connected(state());
}

// --- The attempt's port ---------------------------------------------------------------------

QCoro::Task<> VpnController::stopCore(std::optional<std::string> cause) {
    // userInitiated stays false, so this stop does not count as the user's; without a stated
    // cause, _safelyStopCore chooses between recovery and automatic.
    co_await _safelyStopCore({.cause = std::move(cause)});
}

QCoro::Task<bool> VpnController::ensureVpnPermission() { return _failures->ensureVpnPermission(_baseMode); }

void VpnController::publishConnected(SubscriptionConfig config) {
    const std::string node = config.node;
    setState(
        state().copyWith({.connection = ConnectionStatus::connected, .node = node, .subscription = std::move(config)}));
}

VpnController::Duration VpnController::budgetLeft(Duration cap) const { return _queue.budgetLeft(cap); }

QCoro::Task<ProbeRoundResult> VpnController::probePasses(Duration budget) {
    const auto self = shared_from_this();
    const std::shared_ptr<ProbeRound> round = _services.probeRound;
    const std::weak_ptr<VpnController> weak = self;
    // The sink holds the controller weakly, so a callback kept beyond the round neither extends
    // its life nor touches a destroyed object; late notes are dropped.
    ProbeRoundSink sink{
        .event = [weak](std::string_view name, std::string extra) {
            if (const auto owner = weak.lock()) owner->_event(name, std::move(extra));
        },
        .healthNote = [weak](std::string text) {
            if (const auto owner = weak.lock()) owner->healthNote(std::move(text));
        },
    };
    ProbeRoundResult result = co_await round->run(budget, _expectedExit, std::move(sink));
    _verificationUnavailable = result.verificationUnavailable;
    _carriesWithoutExitCheck = result.carriesWithoutExitCheck;
    _lastProbeNote = result.note;
    co_return result;
}

void VpnController::markTrafficCheck() {
    // Marks the state once per connecting phase; repeated calls publish nothing, and a late call
    // cannot mark a tunnel that is already connected.
    if (!disposed() && state().connection == ConnectionStatus::connecting && !state().trafficUnverified) {
        setState(state().copyWith({.trafficUnverified = true}));
    }
}

void VpnController::healthNote(std::string text) {
    // The note is logged even after disposal, but then no longer sent to the core. Sending is not
    // awaited, so it cannot delay a probe.
    logLine(log_tags::kWinHealthLogV1, text);
    if (!disposed()) {
        spawn(_services.core->noteHealth(std::move(text)), "health note");
    }
}

// An attempt passes the generation it was started with. Once the queue's number differs, or the
// controller is disposed, its results no longer count.
bool VpnController::isCurrent(std::int64_t generation) const {
    return !disposed() && generation == _queue.prepareGeneration();
}

void VpnController::setPhase(std::string_view phase) {
    // Covers a phase reported before any connect has started the clock; timing then begins at that
    // phase, which is logged as +0ms or close to it.
    if (!_phaseClock) {
        _phaseClock.emplace(*_time);
    }
    _phase = std::string(phase);
    logLine(log_tags::kConnectTraceV1, _phaseMode + " +" + std::to_string(_phaseClock->elapsedMs()) + "ms " + _phase);
}

std::string VpnController::phase() const { return _phase; }

// --- Stopping -------------------------------------------------------------------------------

QCoro::Task<> VpnController::_safelyStopCore(StopCoreOptions options) {
    const auto self = shared_from_this();
    const Stopwatch stopClock(*_time);
    _attemptStoppedCore = true;
    std::string cause;
    // The user's stop outranks a stated cause, which outranks the default. The default depends on
    // whether a recovery is in flight.
    if (options.userInitiated) {
        cause = contract::core::kStopCauseUser;
    } else if (options.cause) {
        cause = *options.cause;
    } else {
        cause = _recoveryInFlight ? contract::core::kStopCauseRecovery : contract::core::kStopCauseAutomatic;
    }
    const std::shared_ptr<VpnCoreApi> core = _services.core;
    // The cause must reach the core before the stop it explains. If noting it fails, that is
    // logged and the stop still goes ahead.
    const Outcome<void> noted = co_await settle(core->noteStopCause(cause, _queue.attemptId()));
    if (noted.failed()) {
        _event("stop_core_failed", "step=note_stop_cause " + failureExtra(noted.error()));
    }
    // The kind of stop is chosen apart from the cause: a stop with a stated cause during a
    // recovery notes that cause but still uses stopForRecovery().
    const bool forRecovery = !options.userInitiated && _recoveryInFlight;
    const Outcome<void> stopped = co_await settle(forRecovery ? core->stopForRecovery() : core->stop());
    if (stopped.failed()) {
        _event("stop_core_failed", "step=stop " + failureExtra(stopped.error()));
    }
    if (disposed()) {
        co_return;
    }
    // From here olderTunnelMayRun() answers false, so failure handling no longer counts on the
    // earlier tunnel.
    _previousCoreStopped = true;
    _event("teardown_complete",
           "ms=" + std::to_string(stopClock.elapsedMs()) + " user=" + boolText(options.userInitiated));
    if (options.userInitiated) {
        // Taken after the stop has returned, so time since a user stop is measured from its end,
        // not from the tap.
        _lastUserStopAt = _time->monotonicNow();
    }
}

// Not awaited: switching off goes straight on to stopping the core, however long the keeper takes.
void VpnController::_teardownGameKeeper() { spawn(_services.gameKeeper->stop(), "game-session keeper stop"); }

QCoro::Task<bool> VpnController::_ourVpnRunning() {
    Outcome<bool> answer = co_await settle(_services.core->isOurVpnRunning());
    if (answer.failed()) {
        _event("vpn_running_check_failed", failureExtra(answer.error()));
        co_return false;
    }
    co_return answer.take();
}

// --- The permission step's repair actions ---------------------------------------------------

QCoro::Task<> VpnController::retryVpnPermission() {
    const auto self = shared_from_this();
    // Read before the permission is asked for again, as the record of the denied mode may change
    // from then on.
    const std::optional<VpnMode> deniedMode = _failures->permissionDeniedMode();
    setState(state().copyWith({.clearError = true}));
    const bool granted = co_await _failures->ensureVpnPermission(_baseMode);
    if (disposed() || !granted) {
        co_return;
    }
    // Cleared only after the grant, so another refusal does not erase the record here. It also has
    // to precede setMode, whose new attempt should start without it.
    _failures->clearPermissionDenied();
    if (deniedMode && *deniedMode != VpnMode::off) {
        co_await setMode(*deniedMode);
    }
}

void VpnController::accountSignedIn() {
    if (state().errorOfAccount) setState(state().copyWith({.clearError = true}));
}

QCoro::Task<bool> VpnController::openVpnSettings() { co_return co_await _services.core->openVpnSettings(); }

// --- State and lines ------------------------------------------------------------------------

void VpnController::setState(VpnState next) {
    // Read before the base class replaces the state, so only the step into connected counts.
    // Reconnecting to connected logs and schedules the DNS check; publishing connected over
    // connected does not.
    const bool wasConnected = state().connection == ConnectionStatus::connected;
    StateController<VpnState>::setState(std::move(next));
    if (!disposed() && !wasConnected && state().connection == ConnectionStatus::connected) {
        _event("ui_connected", "mode=" + std::string(token(state().mode)));
        _checkWindowsDnsPolicySoon();
    }
}

void VpnController::_event(std::string_view name, std::optional<std::string> extra) {
    // A line reads like "a=7 event=teardown_complete utc=... mono=5123 ms=40 user=true". mono
    // counts milliseconds since this controller was built, so gaps between lines hold even if the
    // system time is changed.
    std::string line = "a=" + std::to_string(_queue.attemptId()) + " event=" + std::string(name) +
                       " utc=" + formatIsoUtc(_time->utcNow()) + " mono=" + std::to_string(_clock.elapsedMs());
    if (extra) {
        line += " " + *extra;
    }
    logLine(log_tags::kActionV1, line);
}

std::string VpnController::_stateWord() const {
    return std::string(token(state().mode)) + "/" + std::string(statusName(state().connection));
}

QCoro::Task<std::shared_ptr<UserStorage>> VpnController::_storage() const { return _services.storage(); }

QCoro::Task<> VpnController::_storeLastMode(std::string mode) {
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    co_await storage->preferences().setLastMode(std::move(mode));
}

// --- Hooks that the rest of connection control fills in -------------------------------------

void VpnController::_checkWindowsDnsPolicySoon() {
    // Each new connect restarts the wait. Connects at 0 s and 2 s lead to a single check at 5 s,
    // once the later one has had its 3 s to settle.
    _dnsPolicyTimer.cancel();
    _dnsPolicyTimer = _time->singleShot(kDnsPolicySettle, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->disposed()) {
            spawn(self->_checkWindowsDnsPolicy(), "DNS policy check");
        }
    });
}

QCoro::Task<> VpnController::_checkWindowsDnsPolicy() {
    const auto self = shared_from_this();
    // The tunnel may have dropped during the wait. The state is tested again further down because
    // asking the core is another wait.
    if (disposed() || state().connection != ConnectionStatus::connected) co_return;
    const std::shared_ptr<VpnCoreApi> core = _services.core;
    const std::string rule = co_await core->dnsPolicyState();
    logLine(log_tags::kWinDnsNrptV1, "Windows DNS rule: " + rule);
    const std::optional<std::string> notice = dnsPolicyNotice(rule);
    // A notice never hides an error, and says nothing once the tunnel is down.
    if (notice && !disposed() && state().connection == ConnectionStatus::connected && !state().errorMessage) {
        setState(state().copyWith({.errorMessage = *notice}));
    }
}

void VpnController::_noteLocationDisconnected() {
    // Without a location controller at hand there is nothing to tell, and switching off continues.
    if (const std::shared_ptr<LocationController> locations = _locations()) {
        locations->noteDisconnected();
    }
}

}  // namespace vx
