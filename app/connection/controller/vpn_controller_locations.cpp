// Where a connect goes, what happens when it fails there, and the re-runs for a new server choice
// or changed exceptions, of VpnController.
#include "app/connection/controller/vpn_controller.h"

#include <initializer_list>

#include "app/backend/api_exception.h"
#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/connection/controller/failure_type_name.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/connection/state/location_refused.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "app/exceptions/vpn_exceptions_singbox.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/failure_is.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/locations/location_controller.h"
#include "app/settings/settings_write_failed.h"
#include "app/settings/user_storage.h"

namespace vx {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// Failures the location logic never replaces: the request's own handling decides on them.
bool passedOnUnchanged(const std::exception_ptr& failure) {
    // Type alone settles these two. An ApiException has to be rethrown, because only its flags
    // tell an account refusal from a failure of the place. A session that was not restored is not
    // in the list; locationFailure keeps its flag instead.
    if (failureIs<AttemptSuperseded>(failure) || failureIs<VpnPermissionDenied>(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& api) {
        return api.noAccess() || api.sessionInvalid();
    } catch (...) {
        return false;
    }
}

// A location text, keeping the flags of the failure it stands for (a 401 still asks the user to
// sign in again).
ApiException locationFailure(std::string text, const std::exception_ptr& cause) {
    try {
        std::rethrow_exception(cause);
    } catch (const ApiException& api) {
        // The three flags are what _handleApplyFailure uses to choose between disconnected and
        // error, so they must survive the change of text.
        return ApiException(std::move(text), {.sessionInvalid = api.sessionInvalid(),
                                              .sessionNotRestored = api.sessionNotRestored(),
                                              .noAccess = api.noAccess()});
    } catch (...) {
        return ApiException(std::move(text));
    }
}

// The default location's title, unless the default is one of the places that failed: a message
// never sends the user back where the connect has just failed. None or "<default>" names the default.
std::optional<std::string> alternativeTitle(const LocationState& here,
                                            std::initializer_list<std::optional<std::string>> failed) {
    const VpnLocation* fallback = here.defaultLocation();
    if (!fallback) return std::nullopt;
    for (const std::optional<std::string>& place : failed) {
        // One match is enough to offer nothing. With the default location "b", the failed places
        // {"a", "b"} give no title, while {"a"} gives the title of "b".
        if (!place || *place == kDefaultRouteMarker || *place == fallback->locationId) return std::nullopt;
    }
    return fallback->title();
}

// Connecting and reconnecting count as up, so a new choice made during either re-runs the request
// instead of waiting for the next connect.
bool gamingTunnelUp(const VpnState& state) {
    return state.mode == VpnMode::gamingFirst &&
           (state.connection == ConnectionStatus::connected || state.connection == ConnectionStatus::connecting ||
            state.connection == ConnectionStatus::reconnecting);
}

}  // namespace

// Null when no provider is set; callers then work with a default LocationState or skip the
// location steps.
std::shared_ptr<LocationController> VpnController::_locations() const {
    return _services.locations ? _services.locations() : nullptr;
}

// Tells the target from what is loaded at this moment and never suspends. Storage that is not
// open, locations that are not ready, an invalid chat id or an unavailable target all give
// nullopt, while the default route gives its marker, so "unknown" and "default" stay apart.
std::optional<std::string> VpnController::_attemptLocationAtHand() const {
    const std::shared_ptr<UserStorage> storage = _services.openedStorage ? _services.openedStorage() : nullptr;
    const std::shared_ptr<LocationController> locations = _locations();
    if (!storage || (locations && !locations->isReady())) {
        return std::nullopt;
    }
    const std::optional<std::string> chatId = storage->account().chatId();
    if (!isValidChatId(chatId)) {
        return std::nullopt;
    }
    const LocationTarget target = (locations ? locations->state() : LocationState{}).target(_time->utcNow(), chatId);
    switch (target.kind) {
        case LocationTargetKind::chosen:
            return target.locationId;
        case LocationTargetKind::defaultRoute:
            return std::string(kDefaultRouteMarker);
        case LocationTargetKind::unavailable:
            break;
    }
    return std::nullopt;
}

// Connects to the chosen place and, on failure, works through the ways out in order: the same
// place with the exceptions that ran before, then the old tunnel if it still runs, then a
// reconnect to the old place. What remains is thrown with a text that names the place.
QCoro::Task<> VpnController::_connectFullVpnDedicated(std::string chatId, std::optional<VpnState> previous) {
    const auto self = shared_from_this();
    const std::shared_ptr<LocationController> locations = _locations();
    LocationState here;
    if (locations) {
        co_await locations->ready();
        if (disposed()) {
            co_return;
        }
        here = locations->state();
    }
    const LocationTarget target = here.target(_time->utcNow(), chatId);
    // Two views of the target. locationId, used for connecting, is set only for a chosen place;
    // targetPlace, used for messages, also keeps the id of an unavailable one, so its title can
    // still be named.
    const std::optional<std::string> locationId =
        target.kind == LocationTargetKind::chosen ? target.locationId : std::nullopt;
    const std::optional<std::string> targetPlace =
        target.kind == LocationTargetKind::defaultRoute ? std::nullopt : target.locationId;
    const std::optional<std::string> targetTitle = here.titleOf(targetPlace);
    const std::optional<std::string> otherTitle = alternativeTitle(here, {targetPlace});
    // Only a request that began with a previous state has a place to go back to; otherwise this is
    // empty and switching is false.
    const std::optional<std::string> previousLocation = previous ? here.connectedLocation : std::nullopt;
    // Turns the default marker into an empty id, the form locationId uses, so that the two can be
    // compared.
    const std::optional<std::string> previousId =
        previousLocation && *previousLocation != kDefaultRouteMarker ? previousLocation : std::nullopt;
    // From "<default>" to the default, both ids are empty and this is no switch; from "a" to "b"
    // it is one; with no previous location it is never one.
    const bool switching = previousLocation.has_value() && previousId != locationId;
    const std::optional<std::string> previousTitle = here.titleOf(previousLocation);

    if (target.kind == LocationTargetKind::unavailable) {
        const std::string unavailable = locationUnavailableMessage(targetTitle, otherTitle);
        // The core is asked only for a switch. Without a running tunnel to fall back on, the
        // request fails with the unavailable text.
        if (!switching || !co_await _ourVpnRunning()) {
            throw ApiException(unavailable);
        }
        if (disposed()) {
            co_return;
        }
        // The choice goes back to the place the running tunnel uses; otherwise the next connect
        // would aim at the unavailable one again.
        co_await locations->choose(previousId);
        if (disposed()) {
            co_return;
        }
        setState(previous->copyWith({.errorMessage = locationSwitchRecoveredMessage(targetTitle, previousTitle),
                                     .errorAction = VpnErrorAction::none}));
        co_return;
    }

    // Reset before the attempt, so the value read after a failure tells about this attempt and not
    // an earlier one.
    _attemptStoppedCore = false;
    // settle() turns a throw into a value, which lets the recovery steps below co_await freely.
    Outcome<void> first = co_await settle(_connectFullVpnAt(chatId, locationId, here.generation, previous));
    if (disposed()) {
        co_return;
    }
    if (!first.failed()) {
        if (locations) locations->noteConnected(locationId);
        co_return;
    }
    const std::exception_ptr failure = first.error();
    if (passedOnUnchanged(failure)) {
        std::rethrow_exception(failure);
    }
    // Tried before the place is blamed, because the exceptions may be what failed. A false result
    // also covers disposal, hence the check that follows.
    if (co_await _exceptionsFallback(failure, chatId, locations, locationId, previous)) {
        co_return;
    }
    if (disposed()) {
        co_return;
    }
    // A failed local write says nothing of the place being tried: it is told as what it is.
    const bool notStored = failureIs<SettingsWriteFailed>(failure);
    logLine(log_tags::kServerSelectV1, locationId.value_or("default") + " failed (" + failureTypeName(failure) +
                                           ") switch=" + boolText(switching) +
                                           " stopped=" + boolText(_attemptStoppedCore) +
                                           (notStored ? " detail=" + describeException(failure) : std::string()));
    // Nothing to go back to. A failure on the default route or of a local write keeps its own
    // error; one at a chosen place gets a text that names it.
    if (!switching) {
        if (!locationId || notStored) {
            std::rethrow_exception(failure);
        }
        throw locationFailure(failureIs<LocationRefused>(failure) ? locationUnavailableMessage(targetTitle, otherTitle)
                                                                  : locationConnectFailedMessage(targetTitle, otherTitle),
                              failure);
    }

    // Put back before the old tunnel is looked at, so the choice matches the place both recovery
    // paths below end in.
    co_await locations->choose(previousId);
    if (disposed()) {
        co_return;
    }
    const std::string recovered =
        notStored ? kSettingsNotStoredConnectMessage : locationSwitchRecoveredMessage(targetTitle, previousTitle);
    // If the attempt never stopped the core and it still runs, the old state is true again and
    // only the message is added; no reconnect is needed.
    if (!_attemptStoppedCore && co_await _ourVpnRunning()) {
        if (!disposed()) {
            // The old session simply stayed up.
            setState(previous->copyWith({.errorMessage = recovered, .errorAction = VpnErrorAction::none}));
        }
        co_return;
    }
    if (disposed()) {
        co_return;
    }
    _queue.renewBudget();
    // The old tunnel is gone and must be built anew. Pinning keeps exceptions it did not run with
    // from coming in during that reconnect.
    const bool pinned = co_await _pinExceptionsForRestore(previous);
    if (disposed()) {
        co_return;
    }
    // The generation is read again instead of taken from here, which was copied before choose()
    // was called.
    Outcome<void> back = co_await settle(_connectFullVpnAt(chatId, previousId, locations->state().generation, previous));
    if (disposed()) {
        co_return;
    }
    if (!back.failed()) {
        locations->noteConnected(previousId);
        // Built on the current state, not on previous as above: a new tunnel was started, and its
        // subscription and other fields must stay. The message explains why the user is connected
        // to the old place.
        setState(state().copyWith({.errorMessage = recovered, .errorAction = VpnErrorAction::none}));
        co_return;
    }
    // Looked at before the texts below, since a superseded way back is no verdict on a location.
    if (failureIs<AttemptSuperseded>(back.error())) {
        back.take();
    }
    // The pin served the restore only; without it the next connect starts from the desired rules
    // again.
    if (pinned) {
        co_await _storeHeld(std::nullopt);
    }
    // Write failures come first, the one of the first attempt before that of the way back, because
    // a location text would put the blame on the wrong thing.
    if (notStored) std::rethrow_exception(failure);
    if (failureIs<SettingsWriteFailed>(back.error())) std::rethrow_exception(back.error());
    // Both the target and the old place have now failed, so neither may be suggested, even when
    // one of them is the default.
    throw locationFailure(
        locationConnectFailedMessage(targetTitle, alternativeTitle(here, {targetPlace, previousLocation})),
        back.error());
}

// Runs one attempt at one place and does the bookkeeping of a tunnel that came up. It makes no
// second try itself; failures reach _connectFullVpnDedicated or _exceptionsFallback, which decide
// on that.
QCoro::Task<> VpnController::_connectFullVpnAt(std::string chatId, std::optional<std::string> locationId,
                                               std::int64_t locationGeneration, std::optional<VpnState> previous) {
    const auto self = shared_from_this();
    // The traffic check of an earlier attempt says nothing of this one. Published only as a change:
    // the state that entered "connecting" mostly says all this already.
    const std::string where = locationId.value_or(kDefaultRouteMarker);
    if (state().trafficUnverified || state().attemptLocation != where) {
        setState(state().copyWith({.trafficUnverified = false, .attemptLocation = where}));
    }
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = _services.exceptions;
    std::shared_ptr<UserStorage> storage;
    if (exceptions) {
        storage = co_await _storage();
        if (disposed()) {
            co_return;
        }
        Outcome<VpnExceptionsSettings> loaded = co_await settle(exceptions->load(storage));
        // A failed load is logged and does not stop the connect; the rules are then those the
        // runtime has at hand.
        if (loaded.failed()) {
            _event("exceptions_load_failed", "detail=" + describeException(loaded.error()));
        }
        _attemptRules = exceptions->rulesForConnect();
    } else {
        _attemptRules.reset();
    }
    // Set only when there are rules to apply. An empty value tells _exceptionsFallback that
    // exceptions cannot be the cause of a failure.
    _attemptExceptionsFingerprint = _attemptRules && !_attemptRules->empty()
                                        ? std::optional<std::string>(VpnExceptionsRuntime::fingerprintOf(_attemptRules))
                                        : std::nullopt;
    // The attempt id and generation are read here, after the awaits above, so they belong to the
    // moment the attempt starts.
    FullVpnAttemptRequest request{.chatId = chatId,
                                  .previousConnected = std::move(previous),
                                  .attemptId = _queue.attemptId(),
                                  .generation = _queue.prepareGeneration(),
                                  .locationId = std::move(locationId),
                                  .locationGeneration = locationGeneration};
    const std::shared_ptr<FullVpnAttempt> attempt = _services.attempt;
    co_await attempt->connect(shared_from_this(), std::move(request));
    if (disposed() || state().connection != ConnectionStatus::connected) {
        co_return;  // an attempt that returns without a tunnel leaves nothing to store or to cue
    }
    if (exceptions) {
        // What runs may differ from what the attempt took at its start: a later door is built with
        // the rules of its own moment.
        const std::optional<SubscriptionConfig>& running = state().subscription;
        // A running config without raw content gives no rules here, and that too is noted as what
        // was started.
        const std::optional<VpnExceptionRules> started =
            running && running->raw ? appliedExceptionsOf(*running->raw) : std::nullopt;
        Outcome<void> noted = co_await settle(exceptions->noteStarted(storage, started));
        // The tunnel is already up, so a note that cannot be stored is only logged.
        if (noted.failed()) {
            _event("exceptions_started_not_stored", "detail=" + describeException(noted.error()));
        }
        // Spawned, not awaited: the connect does not wait for this refresh.
        spawn(exceptions->refreshEligibility(storage, VpnExceptionsRuntime::kConnectEligibilityAge),
              "exceptions eligibility refresh");
        if (disposed()) {
            co_return;
        }
    }
    co_await _afterConnected();
}

// Writes the hold, or removes it when given nullopt. True means it was stored; a missing runtime
// or a failed save gives false instead of a throw, and callers that depend on the hold must check
// it.
QCoro::Task<bool> VpnController::_storeHeld(std::optional<HeldBack> held) {
    const auto self = shared_from_this();
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = _services.exceptions;
    if (!exceptions) {
        co_return false;
    }
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    // The whole settings object is saved, so the copy is taken after the wait for storage; that
    // way it includes changes made during the wait.
    VpnExceptionsSettings settings = exceptions->settings();
    settings.held = std::move(held);
    Outcome<void> saved = co_await settle(exceptions->save(storage, std::move(settings)));
    if (saved.failed()) {
        _event("exceptions_hold_not_stored", "detail=" + describeException(saved.error()));
        co_return false;
    }
    co_return true;
}

// After a failed attempt with exceptions, retries the same place with the rules of the last
// started tunnel, narrowed to what is still desired. True means the retry succeeded and the caller
// is done; false sends the caller on with the original failure.
QCoro::Task<bool> VpnController::_exceptionsFallback(std::exception_ptr failure, std::string chatId,
                                                     std::shared_ptr<LocationController> locations,
                                                     std::optional<std::string> locationId,
                                                     std::optional<VpnState> previous) {
    const auto self = shared_from_this();
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = _services.exceptions;
    // No retry when there is no runtime, when the attempt applied no exceptions, when a fallback
    // is already running, or when the place itself refused, since other rules would not change
    // that.
    if (!exceptions || !_attemptExceptionsFingerprint || _exceptionsFallbackRunning ||
        failureIs<LocationRefused>(failure)) {
        co_return false;
    }
    const std::string failed = *_attemptExceptionsFingerprint;
    const std::optional<VpnExceptionRules> back = narrowToDesired(exceptions->startedRules(), exceptions->desiredRules());
    const std::string backFingerprint = VpnExceptionsRuntime::fingerprintOf(back);
    // Equal fingerprints mean the retry would repeat the very rules that failed.
    if (backFingerprint == failed) {
        co_return false;
    }
    // Without a stored hold the retry would start with the rules that just failed.
    if (!co_await _storeHeld(HeldBack{failed, back.value_or(VpnExceptionRules())}) || disposed()) {
        co_return false;
    }
    _event("exceptions_fallback", "failed=" + failed + " back=" + backFingerprint);
    _exceptionsFallbackRunning = true;
    _queue.renewBudget();
    Outcome<void> retried =
        co_await settle(
        _connectFullVpnAt(chatId, locationId, locations ? locations->state().generation : 0, std::move(previous)));
    // Reached after success and failure alike, because settle() holds back the throw; the flag
    // cannot stay set.
    _exceptionsFallbackRunning = false;
    if (disposed()) {
        co_return false;
    }
    // The hold stays stored on success. reapplyVpnExceptions later finds it and reports a
    // rollback.
    if (!retried.failed()) {
        if (locations) locations->noteConnected(locationId);
        co_return true;
    }
    // Supersession and a refused permission say nothing about the rules, so they are singled out
    // before the retry is counted as failed.
    if (failureIs<AttemptSuperseded>(retried.error()) || failureIs<VpnPermissionDenied>(retried.error())) {
        retried.take();
    }
    _event("exceptions_fallback_failed", "detail=" + describeException(retried.error()));
    co_await _storeHeld(std::nullopt);  // the next connect tries the desired rules again
    co_return false;
}

// Before a reconnect to the old place, stores a hold with the exceptions that tunnel really ran
// with, narrowed to the desired ones. True means a hold was written, which the caller must remove
// if the reconnect fails.
QCoro::Task<bool> VpnController::_pinExceptionsForRestore(std::optional<VpnState> previous) {
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = _services.exceptions;
    if (!exceptions || !exceptions->accountEligible()) {
        co_return false;
    }
    const std::optional<VpnExceptionRules> desired = exceptions->desiredRules();
    const std::string desiredFingerprint = VpnExceptionsRuntime::fingerprintOf(desired);
    // "none" is the fingerprint of having no rules; with nothing desired there is nothing to hold
    // back.
    if (desiredFingerprint == "none") {
        co_return false;
    }
    std::optional<VpnExceptionRules> ran = exceptions->startedRules();
    // The config of the previous tunnel is better evidence than the noted rules, so it replaces
    // them when it is a full VPN config with raw content.
    if (previous && previous->subscription && previous->subscription->mode == "fullvpn" && previous->subscription->raw) {
        ran = appliedExceptionsOf(*previous->subscription->raw);
    }
    const std::optional<VpnExceptionRules> narrowed = narrowToDesired(ran, desired);
    // The old tunnel already ran everything desired, so a hold would change nothing.
    if (VpnExceptionsRuntime::fingerprintOf(narrowed) == desiredFingerprint) {
        co_return false;
    }
    co_return co_await _storeHeld(HeldBack{desiredFingerprint, narrowed.value_or(VpnExceptionRules())});
}

QCoro::Task<> VpnController::applyFullVpnLocationChoice() {
    const auto self = shared_from_this();
    if (!gamingTunnelUp(state())) {
        co_return;  // the new choice applies at the next connect
    }
    // The mode stays the same, so without this flag, set before setMode, the request would look
    // like a repeat of the running one.
    _locationSwitchRequested = true;
    logLine(log_tags::kServerSelectV1,
            "switch requested from=" + std::string(statusName(state().connection)));
    co_await setMode(VpnMode::gamingFirst);
}

// Re-runs the connect so that changed exceptions take effect, then judges the outcome by what is
// running. Conditions are checked again after the waits, because the tunnel may have gone in the
// meantime.
QCoro::Task<VpnExceptionsApplyOutcome> VpnController::reapplyVpnExceptions() {
    const auto self = shared_from_this();
    if (!gamingTunnelUp(state())) {
        co_return VpnExceptionsApplyOutcome::notConnected;
    }
    // The health tick's routine check holds the recovery flag for a while every 15 s; the user's
    // apply waits for it rather than being refused.
    if (!_queue.applyInFlight() && _recoveryInFlight && _recoveryRoutine && _recoveryEnded) {
        // Copied, because a later recovery replaces the member with a new gate.
        const std::shared_ptr<CompletionGate> ended = _recoveryEnded;
        co_await ended->wait();
        if (disposed()) {
            co_return VpnExceptionsApplyOutcome::failed;
        }
        if (!gamingTunnelUp(state())) {
            co_return VpnExceptionsApplyOutcome::notConnected;
        }
    }
    // Another request, or a recovery that is past its routine check, owns the tunnel; its outcome
    // is not waited for.
    if (_queue.applyInFlight() || _recoveryInFlight) {
        co_return VpnExceptionsApplyOutcome::busy;
    }
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = _services.exceptions;
    if (!exceptions) {
        co_return VpnExceptionsApplyOutcome::failed;
    }
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    const VpnExceptionsSettings settings = co_await exceptions->load(storage);
    if (disposed()) {
        co_return VpnExceptionsApplyOutcome::failed;
    }
    const bool connectedNow = state().connection == ConnectionStatus::connected;
    // Only an established tunnel has applied rules, so a connect still under way starts from
    // "none".
    const std::string from = connectedNow ? VpnExceptionsRuntime::fingerprintOf(appliedVpnExceptions()) : "none";
    if (settings.held) {
        co_await _storeHeld(std::nullopt);  // an explicit re-apply tries what the user wants now
        if (disposed()) {
            co_return VpnExceptionsApplyOutcome::failed;
        }
    }
    // Computed after the hold has been dropped, as the runtime's answer may depend on it.
    const std::string to = VpnExceptionsRuntime::fingerprintOf(exceptions->rulesForConnect());
    // Equal rules are skipped only when connected. With "none" on both sides a connected tunnel is
    // left alone, while a connecting one is still re-run.
    if (connectedNow && to == from) {
        co_return VpnExceptionsApplyOutcome::alreadyApplied;
    }
    _event("exceptions_apply", "from=" + from + " to=" + to);
    _exceptionsReapplyRequested = true;
    Outcome<void> reran = co_await settle(setMode(VpnMode::gamingFirst));
    if (disposed()) {
        co_return VpnExceptionsApplyOutcome::failed;
    }
    _exceptionsReapplyRequested = false;
    if (reran.failed()) {
        _event("exceptions_apply_failed", "detail=" + describeException(reran.error()));
    }
    // The running tunnel decides, not reran: a request can end without a throw and still not run
    // the wanted rules.
    if (_fullConnectedWith(to)) {
        co_return VpnExceptionsApplyOutcome::applied;
    }
    const std::optional<HeldBack>& held = exceptions->settings().held;
    // The tunnel is up, but a hold names exactly the rules just requested as failed: the fallback
    // brought back the earlier ones.
    if (held && held->failed == to && state().mode == VpnMode::gamingFirst &&
        state().connection == ConnectionStatus::connected) {
        co_return VpnExceptionsApplyOutcome::rolledBack;
    }
    co_return VpnExceptionsApplyOutcome::failed;
}

// Reads the rules out of the running config, which shows what was really started. The runtime's
// note is used only when that config has no raw content or belongs to another mode; without an
// established full VPN there are none.
std::optional<VpnExceptionRules> VpnController::appliedVpnExceptions() const {
    if (state().mode != VpnMode::gamingFirst || state().connection != ConnectionStatus::connected) {
        return std::nullopt;
    }
    const std::optional<SubscriptionConfig>& config = state().subscription;
    if (config && config->raw && config->mode == "fullvpn") {
        return appliedExceptionsOf(*config->raw);
    }
    return _services.exceptions ? _services.exceptions->startedRules() : std::nullopt;
}

bool VpnController::_fullConnectedWith(const std::string& fingerprint) const {
    return state().mode == VpnMode::gamingFirst && state().connection == ConnectionStatus::connected &&
           VpnExceptionsRuntime::fingerprintOf(appliedVpnExceptions()) == fingerprint;
}

}  // namespace vx
