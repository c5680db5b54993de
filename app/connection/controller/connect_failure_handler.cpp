/*
 * Settles what the user sees after a connect request fails. handle() sorts the exception into a
 * kind and, for API and unclassified failures, asks whether a core of ours still runs: if so the
 * connected state is kept or restored, otherwise a failure is published, the game keeper stopped
 * and the disconnect cue given. A refusal caused by a session not yet restored first gets one wait
 * and one retry. The controller can be disposed while a coroutine is suspended, so ownerGone() is
 * checked after the waits on the core and on the session restore.
 */
#include "app/connection/controller/connect_failure_handler.h"

#include "app/backend/api_client.h"
#include "app/backend/api_exception.h"
#include "app/connection/controller/failure_type_name.h"
#include "app/connection/cues/connection_cues.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/connect_failure_tags.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/core_client/vpn_core_api.h"
#include "app/dormant/game_session_keeper.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/settings/settings_write_failed.h"

namespace vx {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

enum class FailureKind { api, permissionDenied, superseded, notStored, other };

// The exception is held as a copy because handle() reads it after the catch block has ended and
// across suspensions; it is set only for FailureKind::api.
struct ClassifiedFailure {
    FailureKind kind = FailureKind::other;
    std::optional<ApiException> api;
};

// Rethrowing is the way to get the type back out of an exception_ptr. The pointer must not be
// null, since rethrowing a null one is undefined behaviour.
ClassifiedFailure classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& api) {
        return {FailureKind::api, api};
    } catch (const VpnPermissionDenied&) {
        return {FailureKind::permissionDenied, std::nullopt};
    } catch (const AttemptSuperseded&) {
        return {FailureKind::superseded, std::nullopt};
    } catch (const SettingsWriteFailed&) {
        return {FailureKind::notStored, std::nullopt};
    } catch (...) {
        return {};  // not swallowed: handle() logs every failure of this kind ("[false_error_state.v1]")
    }
}

}  // namespace

ConnectFailureHandler::ConnectFailureHandler(ConnectFailureSite& site, const VpnControllerServices& services)
    : _site(site), _services(services) {}

QCoro::Task<> ConnectFailureHandler::handle(std::exception_ptr failure, FailedApply apply) {
    // The request is taken by value, so it lives in the coroutine frame and this reference stays
    // valid across every co_await below.
    const VpnState& previous = apply.previous;
    const bool coreStarted = apply.coreStarted;
    const VpnMode mode = apply.mode;
    const bool wasConnected = previous.connection == ConnectionStatus::connected;
    const ClassifiedFailure classified = classify(failure);

    if (classified.kind == FailureKind::api) {
        const ApiException& api = *classified.api;
        // A rate limit hit before the new core started says nothing about the tunnel that was up.
        // If it still runs, the whole previous state returns with the message; if not, the failure
        // takes the ordinary path below.
        if (api.statusCode() == 429 && wasConnected && !coreStarted) {
            // Passing true skips the shortcut in _sessionStillLiveAfterFailure, so the core is
            // really asked.
            const bool stillRunning = co_await _sessionStillLiveAfterFailure(true);
            if (_site.ownerGone()) {
                co_return;
            }
            if (stillRunning) {
                _site.publish(previous.copyWith({.errorMessage = api.message(), .errorAction = VpnErrorAction::none}));
                co_return;
            }
        }
        // While the flag is set, a failure that reaches handle() again passes this block by, so a
        // retry cannot start another retry.
        if (api.sessionNotRestored() && !_sessionRetryInFlight) {
            _sessionRetryInFlight = true;
            const std::shared_ptr<SessionBearer> bearer = _services.api->bearer();
            // Running out of time is no failure; anything the wait throws passes on.
            Outcome<bool> waited = co_await settle(bearer->restored(*_services.clock, kSessionRestoreWait));
            if (_site.ownerGone()) {
                co_return;
            }
            if (waited.failed()) {
                // The flag is cleared before take() rethrows; left set, it would deny the retry to
                // later requests.
                _sessionRetryInFlight = false;
                waited.take();
            }
            // The bearer's own state decides, not the waited value. If the restore is still open
            // after the wait, the first refusal is handled as an ordinary failure.
            if (bearer->restoreSettled()) {
                logLine(log_tags::kSessionTransportV4, "restore settled after the first refusal; retrying the connect once");
                // settle() holds back what the retry throws until the flag is cleared. The retry
                // gets the original previous state, and is told whether the older tunnel was
                // already stopped, so it does not mistake the failed request's state for the
                // starting point.
                Outcome<void> retried = co_await settle(
                    _site.retryApply(mode, apply.automatic, previous, !_site.olderTunnelMayRun()));
                _sessionRetryInFlight = false;
                retried.take();
                co_return;
            }
            _sessionRetryInFlight = false;
        }
        const bool live = co_await _sessionStillLiveAfterFailure(coreStarted);
        if (_site.ownerGone()) {
            co_return;
        }
        logLine(log_tags::kFalseErrorStateV1,
                "ApiException status=" + (api.statusCode() ? std::to_string(*api.statusCode()) : std::string("null")) +
                    " cause=" + api.cause().value_or("n/a") + " tag=" + connectFailureTag(api) +
                    " mode=" + std::string(token(mode)) + " coreStarted=" + boolText(coreStarted) +
                    " live=" + boolText(live));
        // These refusals end as disconnected rather than error. A missing access code alone ends
        // as error, but is still marked as belonging to the account.
        const bool signedOut = api.noAccess() || api.sessionInvalid() || api.sessionNotRestored();
        // What a sign-in ends: the account's access, its session, or no account at all.
        const bool ofAccount = signedOut || connectFailureTag(api) == "access_code_missing";
        // A running tunnel takes precedence: this returns before onSessionRejected(), so a
        // rejected session is not reported from here while the tunnel is live.
        if (live) {
            _keepLiveTunnel(previous, api.message(), ofAccount);
            co_return;
        }
        if (api.sessionInvalid()) {
            _services.onSessionRejected();
        }
        _publishFailure(signedOut ? ConnectionStatus::disconnected : ConnectionStatus::error, api.message(), previous,
                        ofAccount);
        co_return;
    }

    if (classified.kind == FailureKind::permissionDenied) {
        _teardownGameKeeper();  // the permission step has published its text and action
        if (wasConnected) {
            _services.cues->disconnected();
        }
        co_return;
    }

    if (classified.kind == FailureKind::superseded) {
        _teardownGameKeeper();
        // A waiting request is about to take over, so disconnected is published only when none
        // waits.
        if (!_site.requestWaiting()) {
            _site.publish(_site.currentState().copyWith({.connection = ConnectionStatus::disconnected}));
        }
        if (wasConnected) {
            _services.cues->disconnected();
        }
        co_return;
    }

    const bool live = co_await _sessionStillLiveAfterFailure(coreStarted);
    if (_site.ownerGone()) {
        co_return;
    }
    // A failed settings write gets its own message and its exception text in the log; other
    // failures get the generic message and are logged by type name.
    const bool notStored = classified.kind == FailureKind::notStored;
    logLine(log_tags::kFalseErrorStateV1, failureTypeName(failure) + " coreStarted=" + boolText(coreStarted) +
                                              " live=" + boolText(live) +
                                              (notStored ? " detail=" + describeException(failure) : std::string()));
    const char* message = notStored ? kSettingsNotStoredConnectMessage : kGenericConnectFailureMessage;
    if (live) {
        _keepLiveTunnel(previous, message);
        co_return;
    }
    _publishFailure(ConnectionStatus::error, message, previous);
}

// Builds on the current state, not the previous one, so fields changed since the request began are
// kept. The previous state only decides whether a connection was lost and the cue is due.
void ConnectFailureHandler::_publishFailure(ConnectionStatus connection, const std::string& message,
                                            const VpnState& previous, bool ofAccount) {
    _site.publish(_site.currentState().copyWith({.connection = connection,
                                                 .errorMessage = message,
                                                 .errorAction = VpnErrorAction::none,
                                                 .errorOfAccount = ofAccount}));
    _teardownGameKeeper();
    if (previous.connection == ConnectionStatus::connected) {
        _services.cues->disconnected();
    }
}

// Publishes only when the current state is not connected but the previous one was. A connected
// user whose switch is refused before the tunnel stops gets the former state back, mode included,
// together with the message.
void ConnectFailureHandler::_keepLiveTunnel(const VpnState& previous, const std::string& message, bool ofAccount) {
    if (_site.currentState().connection == ConnectionStatus::connected) {
        return;  // the connected state stands
    }
    // The request failed before it stopped the tunnel that was up: that tunnel, and its DNS rule,
    // still run, so the screen shows it again, with what went wrong.
    if (previous.connection == ConnectionStatus::connected) {
        _site.publish(previous.copyWith(
            {.errorMessage = message, .errorAction = VpnErrorAction::none, .errorOfAccount = ofAccount}));
    }
}

// The stop runs detached, so callers go on without waiting for it.
void ConnectFailureHandler::_teardownGameKeeper() { spawn(_services.gameKeeper->stop(), "game-session keeper stop"); }

QCoro::Task<bool> ConnectFailureHandler::_sessionStillLiveAfterFailure(bool coreStarted) {
    // The core is asked when any one of the three signs suggests a tunnel: a connected state, a
    // core started by this request, or an older one not yet stopped. With none of them the answer
    // is false without a call.
    if (_site.currentState().connection != ConnectionStatus::connected && !coreStarted && !_site.olderTunnelMayRun()) {
        co_return false;
    }
    co_return co_await _site.ourVpnRunning();
}

QCoro::Task<bool> ConnectFailureHandler::ensureVpnPermission(VpnMode baseMode) {
    // settle() turns a throw into a value, which keeps three endings apart: an error offers the
    // VPN settings, a refusal offers to grant the permission, and consent returns true without
    // publishing.
    Outcome<bool> asked = co_await settle(_services.core->prepare());
    if (_site.ownerGone()) {
        co_return false;
    }
    if (asked.failed()) {
        _site.actionLine("vpn_permission_error", "err=" + failureTypeName(asked.error()));
        _site.publish(_site.currentState().copyWith({.connection = ConnectionStatus::disconnected,
                                                     .errorMessage = kVpnPermissionErrorMessage,
                                                     .errorAction = VpnErrorAction::openVpnSettings}));
        co_return false;
    }
    if (asked.take()) {
        _site.actionLine("vpn_permission_granted", std::nullopt);
        co_return true;
    }
    _site.actionLine("vpn_permission_denied", std::nullopt);
    const VpnMode connecting = _site.currentState().mode;
    // Off in the current state means no mode is being connected there, so the caller's base mode
    // is remembered instead.
    _permissionDeniedMode = connecting != VpnMode::off ? connecting : baseMode;
    _site.publish(_site.currentState().copyWith({.connection = ConnectionStatus::disconnected,
                                                 .errorMessage = kVpnPermissionRefusedMessage,
                                                 .errorAction = VpnErrorAction::grantVpnPermission}));
    co_return false;
}

}  // namespace vx
