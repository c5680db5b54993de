#include "app/connection/controller/vpn_controller.h"

#include <algorithm>

#include "app/connection/cues/audio_manager.h"
#include "app/backend/api_exception.h"
#include "app/backend/backend_providers.h"
#include "app/dormant/game_session_keeper.h"
#include "app/connection/cues/in_app_notifier.h"
#include "app/settings/storage_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/providers/clock_provider.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/log/log.h"
#include "app/foundation/async/spawn.h"

namespace vx {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

VpnController::VpnController(ProviderContainer& container)
    : StateController<VpnState>(VpnState::initial()),
      _container(container),
      _time(container.read(clockProvider)),
      _clock(*_time) {}

std::shared_ptr<VpnController> VpnController::create(ProviderContainer& container) {
    auto controller = std::make_shared<VpnController>(container);
    controller->_wireCoreEvents();
    controller->_healthTimer =
        controller->_time->periodic(windowsHealthInterval, [weak = std::weak_ptr<VpnController>(controller)] {
            const auto self = weak.lock();
            if (self && !self->disposed() && self->state().connection == ConnectionStatus::connected) {
                self->_scheduleTransportRecovery(true);
            }
        });
    return controller;
}

void VpnController::dispose() {
    _healthTimer.cancel();
    _coreEventsSub.cancel();
    _askTimer.cancel();
    _dnsPolicyTimer.cancel();
    StateController<VpnState>::dispose();
}

// --- Requests -------------------------------------------------------------------------------

QCoro::Task<> VpnController::setMode(VpnMode mode, SetModeOptions options) {
    const auto self = shared_from_this();  // a request outlives its caller's interest
    const bool automatic = options.automatic;
    if (mode != VpnMode::off && mode != VpnMode::gamingFirst) {
        if (automatic) {
            co_return;
        }
        mode = VpnMode::gamingFirst;
    }
    _modeRequested = true;
    if (mode != VpnMode::gamingFirst) {
        _expectedExit.reset();
    }
    _exitUnverifiableNoted = false;
    if (!automatic) {
        ++_userGeneration;
    }
    if (automatic && _baseMode != VpnMode::off && _baseMode != mode) {
        co_return;
    }
    const bool rerunRequested = _locationSwitchRequested || _exceptionsReapplyRequested;
    if (mode != VpnMode::off && mode == state().mode && state().connection == ConnectionStatus::connected &&
        (mode != VpnMode::gamingFirst || !rerunRequested)) {
        if (!automatic) {
            _baseMode = mode;
        }
        co_return;
    }
    if (_applyInFlight) {
        if (automatic && _pendingMode && !_pendingAuto) {
            co_return;  // an automatic request never displaces the user's
        }
        if (mode == VpnMode::off || mode != state().mode) {
            ++_prepareGeneration;
            _container.read(fullVpnAttemptProvider)->cancelPending();
        }
        _pendingMode = mode;
        _pendingAuto = automatic;
        logLine(log_tags::kModeTraceV1, "QUEUE " + std::string(token(mode)) + " auto=" + boolText(automatic) +
                                            " (in flight, pending now " + std::string(token(mode)) + ")");
        co_return;
    }

    _applyInFlight = true;
    if (!(options.keepBudget && _connectDeadline)) {
        _connectDeadline = _time->monotonicNow() + kConnectBudget;
    }
    if (!options.keepBudget) {
        ++_attemptId;
    }
    _event("action_started", "mode=" + std::string(token(mode)) + " auto=" + boolText(automatic) + " from=" +
                                 _stateWord() + " continuation=" + boolText(options.keepBudget));
    if (automatic) {
        _event("autoconnect_fired", "mode=" + std::string(token(mode)));
    }
    logLine(log_tags::kModeTraceV1, "APPLY " + std::string(token(mode)) + " auto=" + boolText(automatic) +
                                        " from=" + _stateWord() + " base=" + std::string(token(_baseMode)));

    std::exception_ptr failure;
    try {
        co_await _applyMode(mode, automatic);
    } catch (...) {
        failure = std::current_exception();
    }
    if (disposed()) {
        co_return;
    }
    const std::string outcomeExtra = "mode=" + std::string(token(mode)) + " state=" + _stateWord();
    if (failure) {
        _event("failed", outcomeExtra);
    } else {
        logLine(log_tags::kModeTraceV1, "DONE  " + std::string(token(mode)) + " -> " + _stateWord());
        _event(state().connection == ConnectionStatus::connected ? "completed" : "ended_not_connected", outcomeExtra);
    }

    _connectDeadline.reset();
    if (!_pendingMode) {
        _applyInFlight = false;
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    // Requests arriving during the pause replace the waiting one.
    co_await _time->sleep(kDrainPause);
    if (disposed()) {
        co_return;
    }
    const VpnMode next = _pendingMode.value_or(VpnMode::off);
    const bool nextAutomatic = _pendingAuto;
    _pendingMode.reset();
    _pendingAuto = false;
    _applyInFlight = false;
    logLine(log_tags::kModeTraceV1, "DRAIN pending=" + std::string(token(next)) + " mode=" + _stateWord());
    const bool stillWanted = next != state().mode || state().connection != ConnectionStatus::connected ||
                             (next == VpnMode::gamingFirst && (_locationSwitchRequested || _exceptionsReapplyRequested));
    if (stillWanted) {
        co_await setMode(next, {.automatic = nextAutomatic, .keepBudget = true});
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> VpnController::toggleConnection() {
    const auto self = shared_from_this();
    const auto tunnelShown = [this] {
        return state().connection == ConnectionStatus::connected || state().connection == ConnectionStatus::reconnecting;
    };
    if (tunnelShown()) {
        co_await reconcileWithNativeSession(true);
        if (disposed() || !tunnelShown()) {
            co_return;  // the check has published what is true
        }
        co_await setMode(VpnMode::off);
        co_return;
    }
    VpnMode mode = state().mode;
    if (mode == VpnMode::off) {
        mode = _baseMode;
    }
    if (mode == VpnMode::off) {
        mode = VpnMode::vorn;
    }
    co_await setMode(mode);
}

QCoro::Task<> VpnController::_applyMode(VpnMode mode, bool automatic) {
    const auto self = shared_from_this();
    if (!automatic) {
        _baseMode = mode;
    }
    const VpnState previous = state();
    setState(state().copyWith({.clearError = true}));

    if (mode == VpnMode::off) {
        _teardownGameKeeper();
        co_await _safelyStopCore({.userInitiated = true});
        if (disposed()) {
            co_return;
        }
        _noteLocationDisconnected();
        setState(VpnState::initial());
        const std::shared_ptr<UserStorage> storage = co_await _storage();
        co_await storage->preferences().setLastMode(std::string(token(VpnMode::off)));
        if (disposed()) {
            co_return;
        }
        if (previous.connection == ConnectionStatus::connected) {
            _fireDisconnect();
        }
        co_return;
    }

    setState(state().copyWith({.connection = ConnectionStatus::connecting, .mode = mode}));
    // A tunnel that was up keeps running until this request stops its core.
    _previousCoreStopped = previous.connection != ConnectionStatus::connected;
    std::exception_ptr failure;
    try {
        co_await _connect(mode, previous);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !disposed()) {
        co_await _handleApplyFailure(failure, previous, false, mode, automatic);
    }
}

QCoro::Task<> VpnController::_connect(VpnMode mode, const VpnState& previous) {
    const Stopwatch attemptClock(*_time);
    const std::string modeToken(token(mode));
    PhasePrinter phase = [attemptClock, modeToken](std::string_view name) {
        logLine(log_tags::kConnectTraceV1,
                modeToken + " +" + std::to_string(attemptClock.elapsedMs()) + "ms " + std::string(name));
    };

    const std::shared_ptr<UserStorage> storage = co_await _storage();
    if (disposed()) {
        co_return;
    }
    phase("storage_ready");
    const std::optional<std::string> chatId = storage->account().chatId();
    if (!isValidChatId(chatId)) {
        throw ApiException(accessCodeMissingMessage(), {.statusCode = 0});
    }
    if (mode != VpnMode::gamingFirst) {
        // Only phones run the subscription-based path; setMode never lets another mode through.
        throw std::logic_error("the subscription-based connect path does not run on this platform");
    }
    phase("fullvpn_path_entered");
    _locationSwitchRequested = false;
    _exceptionsReapplyRequested = false;
    std::optional<VpnState> previousConnected;
    if (previous.connection == ConnectionStatus::connected && previous.mode == VpnMode::gamingFirst) {
        previousConnected = previous;
    }
    co_await _connectFullVpnDedicated(*chatId, phase, std::move(previousConnected));
    if (disposed()) {
        co_return;
    }
    phase("fullvpn_path_done");
}

QCoro::Task<> VpnController::_connectFullVpnDedicated(std::string chatId, PhasePrinter phase,
                                                      std::optional<VpnState> previous) {
    const std::shared_ptr<FullVpnAttempt> attempt = _container.read(fullVpnAttemptProvider);
    co_await attempt->connect(*this, {std::move(chatId), std::move(phase), std::move(previous)});
}

// --- Stopping and cues ----------------------------------------------------------------------

QCoro::Task<> VpnController::_safelyStopCore(StopCoreOptions options) {
    const auto self = shared_from_this();
    const Stopwatch stopClock(*_time);
    try {
        std::string cause;
        if (options.userInitiated) {
            cause = "user";
        } else if (options.cause) {
            cause = *options.cause;
        } else {
            cause = _recoveryInFlight ? "recovery" : "automatic";
        }
        const std::shared_ptr<VpnCoreApi> core = _core();
        co_await core->noteStopCause(cause, _attemptId);
        try {
            if (!options.userInitiated && _recoveryInFlight) {
                co_await core->stopForRecovery();
            } else {
                co_await core->stop();
            }
        } catch (...) {
        }
    } catch (...) {
    }
    if (disposed()) {
        co_return;
    }
    _previousCoreStopped = true;
    _event("teardown_complete",
           "ms=" + std::to_string(stopClock.elapsedMs()) + " user=" + boolText(options.userInitiated));
    if (options.userInitiated) {
        _lastUserStopAt = _time->monotonicNow();
    }
}

void VpnController::_fireConnect() {
    const std::int64_t ping = state().mode == VpnMode::gamingFirst ? 0 : state().pingMs;
    spawn(_container.read(audioManagerProvider)->playVpnConnect(), "connect sound");
    _container.read(inAppNotifierProvider)->showVpnConnected(ping);
}

void VpnController::_fireDisconnect() {
    spawn(_container.read(audioManagerProvider)->playVpnDisconnect(), "disconnect sound");
    _container.read(inAppNotifierProvider)->showVpnDisconnected();
}

void VpnController::_teardownGameKeeper() {
    spawn(_container.read(gameSessionKeeperBridgeProvider)->stop(), "game-session keeper stop");
}

QCoro::Task<bool> VpnController::_ourVpnRunning() {
    try {
        co_return co_await _core()->isOurVpnRunning();
    } catch (...) {
        co_return false;
    }
}

// --- State and lines ------------------------------------------------------------------------

void VpnController::setState(VpnState next) {
    const bool wasConnected = state().connection == ConnectionStatus::connected;
    StateController<VpnState>::setState(std::move(next));
    if (!disposed() && !wasConnected && state().connection == ConnectionStatus::connected) {
        _event("ui_connected", "mode=" + std::string(token(state().mode)));
        _checkWindowsDnsPolicySoon();
    }
}

void VpnController::_event(std::string_view name, std::optional<std::string> extra) {
    std::string line = "a=" + std::to_string(_attemptId) + " event=" + std::string(name) +
                       " utc=" + formatIsoUtc(_time->utcNow()) + " mono=" + std::to_string(_clock.elapsedMs());
    if (extra) {
        line += " " + *extra;
    }
    logLine(log_tags::kActionV1, line);
}

std::string VpnController::_stateWord() const {
    return std::string(token(state().mode)) + "/" + std::string(statusName(state().connection));
}

VpnController::Duration VpnController::connectBudgetRemaining(Duration cap) const {
    if (!_connectDeadline) {
        return cap;
    }
    const Duration left = *_connectDeadline - _time->monotonicNow();
    return std::clamp(left, Duration::zero(), cap);
}

// --- Services, read at the moment of use ----------------------------------------------------

std::shared_ptr<VpnCoreApi> VpnController::_core() const { return _container.read(vpnCoreProvider); }

std::shared_ptr<ApiClient> VpnController::_api() const { return _container.read(apiClientProvider); }

QCoro::Task<std::shared_ptr<UserStorage>> VpnController::_storage() const {
    co_return co_await _container.future(userStorageProvider);
}

// --- Hooks that the rest of connection control fills in -------------------------------------

void VpnController::_wireCoreEvents() {
    // Also what makes the host start delivering: this is the stream's first listener.
    _coreEventsSub = _core()->events().listen([weak = weak_from_this()](const VpnCoreEvent& event) {
        if (const auto self = weak.lock(); self && !self->disposed()) {
            self->_onCoreEvent(event);
        }
    });
}

// Reactions to core events come with session truth and transport recovery.
void VpnController::_onCoreEvent(const VpnCoreEvent&) {}

// Transport recovery (only with a base mode and none running) is not built in yet.
void VpnController::_scheduleTransportRecovery(bool) {}

// The session truth check comes with core events; until then what is shown stands.
QCoro::Task<> VpnController::reconcileWithNativeSession(bool) { co_return; }

// The DNS policy check after connected comes with the data-path gate.
void VpnController::_checkWindowsDnsPolicySoon() {}

// The location controller learns of the disconnect once it exists.
void VpnController::_noteLocationDisconnected() {}

}  // namespace vx
