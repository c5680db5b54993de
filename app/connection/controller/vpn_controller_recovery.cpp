// Core events, the session truth check and transport recovery of VpnController.
#include "app/connection/controller/vpn_controller.h"

#include "app/connection/cues/connection_cues.h"
#include "app/core_client/vpn_core_api.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/log/log.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"

namespace vx {
namespace {

constexpr std::string_view kTrafficAnswered = "traffic answered";
constexpr std::string_view kCoreErrorFallback = "Core error";
constexpr std::string_view kRevokedMessage = "VPN отключён системой (другой VPN или настройки Android).";
constexpr std::string_view kRecoveryGaveUpMessage = "Соединение не восстановилось. Проверь сеть и подключись заново.";

// Whole seconds, cut off and not rounded: 1999 ms gives "1".
std::string wholeSeconds(const Stopwatch& watch) { return std::to_string(watch.elapsedMs() / 1000); }

}  // namespace

// --- Core events ----------------------------------------------------------------------------

void VpnController::_wireCoreEvents() {
    // Drops an earlier subscription first, so wiring again does not deliver each event twice.
    _coreEventsSub.cancel();
    // Also what makes the host start delivering: this is the stream's first listener.
    _coreEventsSub = _services.core->events().listen([weak = weak_from_this()](const VpnCoreEvent& event) {
        // The listener holds only a weak reference, so the subscription does not keep the
        // controller alive, and a disposed controller takes no more events.
        if (const auto self = weak.lock(); self && !self->disposed()) {
            self->_onCoreEvent(event);
        }
    });
}

// Changes the connection alone; the mode stays as it was.
void VpnController::_publishStatus(ConnectionStatus status) { setState(state().copyWith({.connection = status})); }

void VpnController::_onCoreEvent(const VpnCoreEvent& event) {
    // Read once at the start: the branches publish new states, and the cue must depend on what was
    // shown before the event.
    const ConnectionStatus status = state().connection;
    const bool connected = status == ConnectionStatus::connected;
    const bool stateQuery = event.message && *event.message == contract::events::kStateQueryMessage;
    const bool noMessage = !event.message || event.message->empty();
    switch (event.state) {
    // Ignored unless connected. A recovery publishes reconnecting before it stops the core, so the
    // idle that may follow from its own stop does not end the session on screen.
    case VpnCoreState::idle:
        if (connected) {
            setState(state().copyWith({.connection = ConnectionStatus::disconnected, .mode = VpnMode::off}));
            _services.cues->disconnected();
        }
        break;
    case VpnCoreState::running:
        // This exact text lifts the traffic doubt and nothing else; a running event with another
        // text or none starts a recovery, and only while reconnecting.
        if (event.message && *event.message == kTrafficAnswered) {
            if (state().trafficUnverified) {
                setState(state().copyWith({.trafficUnverified = false}));
            }
        } else if (status == ConnectionStatus::reconnecting) {
            _scheduleTransportRecovery(false);
        }
        break;
    case VpnCoreState::error:
        if (connected) {
            setState(state().copyWith({.connection = ConnectionStatus::error,
                                       .errorMessage = noMessage ? std::string(kCoreErrorFallback) : *event.message}));
            _services.cues->disconnected();
        }
        break;
    // Applies in whatever state the controller is, unlike idle and error, but the cue is kept for
    // a session that was shown as connected.
    case VpnCoreState::revoked:
        setState(state().copyWith({.connection = ConnectionStatus::error,
                                   .mode = VpnMode::off,
                                   .errorMessage = std::string(kRevokedMessage)}));
        if (connected) {
            _services.cues->disconnected();
        }
        break;
    // A real loss while connected shows reconnecting and leaves the recovery to networkRestored. A
    // state query is an answer to a question, not a loss: when connected it starts a check without
    // changing the display, otherwise it starts the recovery at once.
    case VpnCoreState::networkLost:
        if (stateQuery && connected) {
            _scheduleTransportRecovery(true);
            break;
        }
        if (connected) {
            _publishStatus(ConnectionStatus::reconnecting);
        }
        if (stateQuery) {
            _scheduleTransportRecovery(false);
        }
        break;
    // While connected or connecting this has no effect, because the scheduler refuses an
    // unverified run in those states.
    case VpnCoreState::networkRestored:
        _scheduleTransportRecovery(false);
        break;
    case VpnCoreState::verifying:
        if (connected && !state().trafficUnverified) {
            setState(state().copyWith({.trafficUnverified = true}));
        }
        break;
    case VpnCoreState::starting:
    case VpnCoreState::recovering:
    case VpnCoreState::stopping:
        break;
    }
}

// --- Session truth --------------------------------------------------------------------------

bool VpnController::_falsifierDue(bool force) {
    const TimePoint now = _time->monotonicNow();
    // force skips the throttle but still records the time, so a forced check also delays the next
    // ordinary one. Before the first check there is no time to compare with, and the check is due.
    if (!force && _lastTruthCheckAt && now - *_lastTruthCheckAt < truthCheckThrottle) {
        return false;
    }
    _lastTruthCheckAt = now;
    return true;
}

// Compares the shown status with the core's answer and corrects it both ways: connected without a
// tunnel becomes disconnected, and a tunnel that is not shown is asked about.
QCoro::Task<> VpnController::reconcileWithNativeSession(bool force) {
    const auto self = shared_from_this();
    if (!_falsifierDue(force)) {
        co_return;
    }
    Outcome<bool> asked = co_await settle(_services.core->isOurVpnRunning());
    if (disposed()) {
        co_return;
    }
    // No answer is no proof of either state, so the display stays.
    if (asked.failed()) {
        logLine(log_tags::kSessionTruthV1, "the running check failed - nothing corrected");
        co_return;
    }
    const bool running = asked.take();
    const ConnectionStatus status = state().connection;
    if (status == ConnectionStatus::connected && !running) {
        logLine(log_tags::kSessionTruthV1, "claimed " + std::string(statusName(status)) +
                                               " with no VPN session present - correcting the display");
        _publishStatus(ConnectionStatus::disconnected);
        co_return;
    }
    // For a running tunnel, both statuses already tell the user about it. Without one,
    // reconnecting is left to the recovery.
    const bool shown = status == ConnectionStatus::connected || status == ConnectionStatus::reconnecting;
    if (shown || !running) {
        co_return;
    }
    if (_lastUserStopAt) {
        const Duration sinceStop = _time->monotonicNow() - *_lastUserStopAt;
        // The service may still be present shortly after a user's stop; re-attaching now would
        // bring back what the user has just ended.
        if (sinceStop < userStopSettle) {
            logLine(log_tags::kSessionTruthV2,
                    "service still present " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStop).count()) +
                        "ms after a user stop - not re-attaching");
            co_return;
        }
    }
    // A connect under way publishes its own result, and a re-attach would overwrite it.
    if (status == ConnectionStatus::connecting) {
        co_return;
    }
    logLine(log_tags::kSessionTruthV1, "a live VPN session we were not showing - asking the service");
    co_await _askTheServiceWhatIsTrue();
}

// Shows reconnecting while the host is asked and takes it back when the query fails or is
// declined. Only that status is taken back, so one published by an event in the meantime stands.
QCoro::Task<> VpnController::_askTheServiceWhatIsTrue() {
    const auto self = shared_from_this();
    _publishStatus(ConnectionStatus::reconnecting);
    // The host answers with a networkLost "state query" event, which schedules the recovery.
    Outcome<bool> asked = co_await settle(_services.core->queryVpnState());
    if (disposed()) {
        co_return;
    }
    const bool answered = !asked.failed() && asked.take();
    if (!answered) {
        if (state().connection == ConnectionStatus::reconnecting) {
            _publishStatus(ConnectionStatus::disconnected);
        }
        co_return;
    }
    // One timer at a time: a repeated question restarts the settle period instead of adding a
    // second check.
    _askTimer.cancel();
    _askTimer = _time->singleShot(askSettle, [weak = weak_from_this()] {
        if (const auto owner = weak.lock(); owner && !owner->disposed()) {
            owner->_onAskSettled();
        }
    });
}

// Covers a query that was accepted but led to no recovery: if the core is no longer running,
// reconnecting would otherwise stay on screen.
void VpnController::_onAskSettled() {
    if (state().connection != ConnectionStatus::reconnecting || _recoveryInFlight) {
        return;
    }
    // The lambda captures nothing and takes self as a parameter. Parameters are copied into the
    // coroutine frame, whereas captures would be gone with the temporary lambda after the first
    // suspension.
    spawn(
        [](std::shared_ptr<VpnController> self) -> QCoro::Task<> {
            Outcome<bool> asked = co_await settle(self->_services.core->isOurVpnRunning());
            if (self->disposed() || asked.failed() || asked.take()) {
                co_return;
            }
            // Checked again, because a recovery may have started or the status changed while the
            // core was answering.
            if (self->state().connection == ConnectionStatus::reconnecting && !self->_recoveryInFlight) {
                logLine(log_tags::kSessionTruthV2,
                        "asked, and the service went away without a state - showing disconnected");
                self->_publishStatus(ConnectionStatus::disconnected);
            }
        }(shared_from_this()),
        "session truth re-check");
}

// --- Transport recovery ---------------------------------------------------------------------

void VpnController::_scheduleTransportRecovery(bool verifyConnected) {
    const ConnectionStatus status = state().connection;
    // The one way in while connected. With verifyConnected true, status connected, a base mode and
    // no recovery running, the first step is a check of the tunnel that may change nothing.
    const bool verified = verifyConnected && status == ConnectionStatus::connected && _baseMode != VpnMode::off &&
                          !_recoveryInFlight;
    if (!verified && (_recoveryInFlight || _baseMode == VpnMode::off || status == ConnectionStatus::connecting ||
                      status == ConnectionStatus::connected)) {
        return;
    }
    // Set before the spawn, so a second event cannot start another recovery alongside this one.
    _recoveryInFlight = true;
    _recoveryRoutine = verified;
    // A new gate for each run, which lets waiters and the run itself tell one recovery from the
    // next.
    _recoveryEnded = std::make_shared<CompletionGate>();
    spawn(_runTransportRecovery(_queue.userGeneration(), verified), "transport recovery");
}

// Wraps the attempts so that the flags are cleared and the gate is completed whether they end
// normally or throw.
QCoro::Task<> VpnController::_runTransportRecovery(std::int64_t generation, bool verified) {
    const auto self = shared_from_this();
    const std::shared_ptr<CompletionGate> ended = _recoveryEnded;
    logLine(log_tags::kNetRecoveryV1, "START gen=" + std::to_string(generation) +
                                          " base=" + std::string(token(_baseMode)) +
                                          " from=" + std::string(statusName(state().connection)));
    Outcome<void> ran = co_await settle(_recoveryAttempts(generation, verified));
    // Should a newer recovery have replaced the gate, the flags belong to it and must not be
    // cleared here.
    if (_recoveryEnded == ended) {
        _recoveryInFlight = false;
        _recoveryRoutine = false;
    }
    logLine(log_tags::kNetRecoveryV1, "END gen=" + std::to_string(generation) + " state=" +
                                          (disposed() ? std::string("disposed")
                                                      : std::string(statusName(state().connection))));
    // Completed before the outcome is taken, so a failure cannot leave a waiter such as
    // reapplyVpnExceptions hanging.
    ended->complete();
    ran.take();
}

// Each round sleeps, checks that it is still wanted, probes the tunnel and only then tears it down
// and connects again. A round that finds the tunnel healthy, or a newer request, ends the whole
// recovery.
QCoro::Task<> VpnController::_recoveryAttempts(std::int64_t generation, bool verified) {
    const auto self = shared_from_this();
    std::int64_t requestsSeen = _requestsTaken;
    // Any request taken since the recovery last looked (the user's or an automatic one) owns the
    // tunnel now: tearing it down mid-proof would undo that request.
    const auto newerRequest = [&] {
        if (_requestsTaken == requestsSeen && !_queue.applyInFlight()) {
            return false;
        }
        logLine(log_tags::kNetRecoveryV5, "a newer request is under way - standing down");
        return true;
    };
    const int attempts = static_cast<int>(std::size(transportRecoveryBackoff));
    for (int k = 1; k <= attempts; ++k) {
        // The pause comes before the attempt, the first included, so round 1 waits for entry 0 of
        // the backoff table.
        co_await _time->sleep(transportRecoveryBackoff[k - 1], lifetime());
        if (!_recoveryStillWanted(generation) || newerRequest()) {
            co_return;
        }
        // Connected is expected only in round 1 of a verified run, which is there to check it. In
        // round 2, or in an unverified run, it means the connection is back.
        if (state().connection == ConnectionStatus::connected && !(k == 1 && verified)) {
            logLine(log_tags::kNetRecoveryV5,
                    "already connected before attempt " + std::to_string(k) + " - standing down");
            co_return;
        }
        const VpnMode noted = _baseMode;
        const bool healthy = co_await _datapathProvenHealthy(noted, generation);
        // The probe takes time. An answer obtained for one mode must not decide about another, so
        // the mode noted before it is compared.
        if (!_recoveryStillWanted(generation) || _baseMode != noted) {
            logLine(log_tags::kNetRecoveryV6, "the check answered for a superseded intent (mode " +
                                                  std::string(token(noted)) + " -> " +
                                                  std::string(token(_baseMode)) + ") - discarded");
            co_return;
        }
        if (newerRequest()) {
            co_return;
        }
        if (healthy) {
            // A healthy tunnel is shown as connected with any error cleared, which also ends a
            // reconnecting display without a reconnect.
            setState(state().copyWith({.connection = ConnectionStatus::connected, .clearError = true}));
            logLine(log_tags::kNetRecoveryV5,
                    "datapath verified alive before attempt " + std::to_string(k) + " - NOT tearing it down");
            co_return;
        }
        // From here on the tunnel is torn down, so this is no routine check any more:
        // reapplyVpnExceptions now reports busy instead of waiting.
        _recoveryRoutine = false;
        // Published before the stop, so that the core's idle event is not taken for the end of the
        // session.
        if (state().connection == ConnectionStatus::connected) {
            _publishStatus(ConnectionStatus::reconnecting);
        }
        logLine(log_tags::kNetRecoveryV1, "ATTEMPT " + std::to_string(k) + " mode=" + std::string(token(_baseMode)));
        const std::shared_ptr<VpnCoreApi> core = _services.core;
        // The cause is noted ahead of the stop it explains. Each step runs only if the one before
        // it succeeded; a failed step is logged and leaves the rest to the next round.
        Outcome<void> step = co_await settle(core->noteStopCause(std::string(contract::core::kStopCauseRecovery),
                                                                 _queue.attemptId()));
        if (disposed()) {
            co_return;
        }
        if (!step.failed()) {
            step = co_await settle(core->stopForRecovery());
            if (disposed()) {
                co_return;
            }
        }
        if (!step.failed()) {
            step = co_await settle(setMode(_baseMode, {.automatic = true}));
            if (disposed()) {
                co_return;
            }
        }
        if (step.failed()) {
            logLine(log_tags::kNetRecoveryV1, "attempt " + std::to_string(k) + " step failed");
        }
        // Read again after this round's own setMode, which would otherwise count as a newer
        // request in the next round.
        requestsSeen = _requestsTaken;
        if (!_recoveryStillWanted(generation)) {
            co_return;
        }
        if (state().connection == ConnectionStatus::connected) {
            logLine(log_tags::kNetRecoveryV1, "RECOVERED after attempt " + std::to_string(k));
            co_return;
        }
    }
    // Gives up only if the screen still says reconnecting; a state published by the last connect,
    // with its own message, is kept.
    if (_recoveryStillWanted(generation) && state().connection == ConnectionStatus::reconnecting) {
        setState(state().copyWith(
            {.connection = ConnectionStatus::error, .errorMessage = std::string(kRecoveryGaveUpMessage)}));
    }
}

bool VpnController::_recoveryStillWanted(std::int64_t generation) {
    if (disposed()) {
        return false;
    }
    // A changed user generation means the user has asked for something else since the recovery was
    // scheduled, so this one ends.
    if (generation != _queue.userGeneration()) {
        _event("cancelled", "what=recovery gen=" + std::to_string(generation) +
                                " now=" + std::to_string(_queue.userGeneration()));
        return false;
    }
    return _baseMode != VpnMode::off;
}

QCoro::Task<bool> VpnController::_datapathProvenHealthy(VpnMode mode, std::int64_t generation) {
    const auto self = shared_from_this();
    // Outside gamingFirst the transport count comes first, because zero settles the matter without
    // a probe. A positive or unknown count proves nothing and goes on to the probe.
    if (mode != VpnMode::gamingFirst) {
        Outcome<int> counted = co_await settle(_services.core->liveTransportCount());
        if (disposed()) {
            co_return false;
        }
        // A failed query becomes -1, which keeps it apart from a real zero; only zero condemns the
        // tunnel here.
        const int count = counted.failed() ? -1 : counted.take();
        const std::string modeToken(token(mode));
        if (count == 0) {
            logLine(log_tags::kNetRecoveryV7, modeToken + ": zero live outbound transports - recovery may proceed");
            co_return false;
        }
        if (count < 0) {
            logLine(log_tags::kNetRecoveryV7, modeToken + ": transport count unknown (" + std::to_string(count) +
                                                  ") - not evidence of a dead route, asking the datapath probe");
        }
    }
    co_return co_await _windowsDatapathSurvives(generation);
}

// Probes until the tunnel proves alive or has failed often enough and long enough. False means the
// recovery may tear it down, but it is also returned for a stale loop, so callers check their
// intent again.
QCoro::Task<bool> VpnController::_windowsDatapathSurvives(std::int64_t generation) {
    const auto self = shared_from_this();
    const Stopwatch started(*_time);
    // A newer request owns the tunnel: a stale loop neither probes it nor speaks for it.
    const auto stale = [&] { return disposed() || _baseMode == VpnMode::off || generation != _queue.userGeneration(); };
    int failures = 0;
    for (;;) {
        // On a timeout the optional is empty and value_or(false) reads it as not running, so a
        // core that does not answer in time counts like one that is gone.
        Outcome<std::optional<bool>> alive =
            co_await settle(withTimeout(*_time, _services.core->isOurVpnRunning(), coreAliveQueryLimit));
        if (stale()) {
            co_return false;
        }
        if (alive.failed() || !alive.take().value_or(false)) {
            healthNote("core not running - recovery may proceed");
            co_return false;
        }
        // The round's own result decides; the controller's mirrors are for the lines.
        const ProbeRoundResult round = co_await probePasses(windowsHealthProbeBudget);
        if (stale()) {
            co_return false;
        }
        const std::string seconds = wholeSeconds(started);
        if (round.passed) {
            if (failures > 0) {
                healthNote("answered after " + std::to_string(failures) + " failed probe(s) over " +
                               seconds + "s - the tunnel stays");
            }
            _noteTrafficDoubt(false);
            // The note is written once when the doubt begins and once when it ends, not on each
            // tick in between.
            if (_exitUnverifiableNoted) {
                _exitUnverifiableNoted = false;
                healthNote("exit verified again - the re-check is lifted");
            }
            co_return true;
        }
        // The tunnel carries traffic although the exit could not be checked. That is enough to
        // keep it, but the doubt is shown.
        if (round.carriesWithoutExitCheck) {
            _noteTrafficDoubt(true);
            if (!_exitUnverifiableNoted) {
                _exitUnverifiableNoted = true;
                healthNote(
                    "exit check unavailable, tunnel carries (TLS through our core, path ok) - the tunnel stays, "
                    "re-checked every tick " +
                    round.note);
            }
            co_return true;
        }
        _noteTrafficDoubt(true);
        ++failures;
        healthNote("probe failed n=" + std::to_string(failures) + " at " + seconds + "s " + round.note);
        // Both limits must be met. Three quick failures inside the window go on probing, and so do
        // two failures after it has passed, so a short outage does not cost the tunnel.
        if (failures >= 3 && started.elapsedMs() >= std::chrono::duration_cast<std::chrono::milliseconds>(windowsCondemnWindow).count()) {
            healthNote(std::to_string(failures) + " probes failed over " + seconds +
                           "s - recovery may proceed");
            co_return false;
        }
        if (stale()) {
            co_return false;
        }
        // Bound to the controller's lifetime, and followed by another stale check, as the intent
        // may change during the pause.
        co_await _time->sleep(windowsHealthRetryGap, lifetime());
        if (stale()) {
            co_return false;
        }
    }
}

void VpnController::_noteTrafficDoubt(bool unverified) {
    // Publishes only a real change, and only while connected; during reconnecting the probe
    // results leave the flag alone.
    if (disposed() || state().connection != ConnectionStatus::connected || state().trafficUnverified == unverified) {
        return;
    }
    setState(state().copyWith({.trafficUnverified = unverified}));
}

}  // namespace vx
