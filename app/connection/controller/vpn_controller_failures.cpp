// How a failed mode request ends: the classified state, the one retry after a late session
// restore, and the VPN permission step with its two repair actions.
#include "app/backend/api_exception.h"
#include "app/connection/controller/failure_type_name.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/connect_failure_tags.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/backend/session_rejected_provider.h"
#include "app/connection/controller/vpn_controller.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/foundation/log/log.h"

namespace vx {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

enum class FailureKind { api, permissionDenied, superseded, other };

struct ClassifiedFailure {
    FailureKind kind = FailureKind::other;
    // Holds a value only for FailureKind::api, so the handler dereferences it under that kind
    // alone.
    std::optional<ApiException> api;
};

// Rethrowing is how the type behind the pointer is found. The ApiException is copied into the
// result, so the caller can read it and co_await after the handler has ended; C++ allows no
// co_await inside a catch block.
ClassifiedFailure classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& api) {
        return {FailureKind::api, api};
    } catch (const VpnPermissionDenied&) {
        return {FailureKind::permissionDenied, std::nullopt};
    } catch (const AttemptSuperseded&) {
        return {FailureKind::superseded, std::nullopt};
    } catch (...) {
        return {};
    }
}

}  // namespace

// Sorts the failure by kind and ends the request in one of three ways: the earlier tunnel is shown
// again, one retry is made, or a failed state is published. Each co_await is followed by a
// disposed() check before the state is touched.
QCoro::Task<> VpnController::_handleApplyFailure(std::exception_ptr failure, VpnState previous, bool coreStarted,
                                                 VpnMode mode, bool automatic) {
    // Keeps the controller alive while this coroutine is suspended.
    const auto self = shared_from_this();
    const bool wasConnected = previous.connection == ConnectionStatus::connected;
    const ClassifiedFailure classified = classify(failure);

    if (classified.kind == FailureKind::api) {
        const ApiException& api = *classified.api;
        // Too many requests (HTTP 429) while a tunnel was up and no new core was started: the
        // refusal need not concern the old tunnel. Passing true makes the helper ask the core
        // instead of taking its shortcut; if the tunnel runs, the previous state returns with the
        // message added.
        if (api.statusCode() == 429 && wasConnected && !coreStarted) {
            const bool stillRunning = co_await _sessionStillLiveAfterFailure(true);
            if (disposed()) {
                co_return;
            }
            if (stillRunning) {
                setState(previous.copyWith({.errorMessage = api.message(), .errorAction = VpnErrorAction::none}));
                co_return;
            }
        }
        // The flag limits this to one retry. While it is set, a further session-not-restored
        // failure skips the branch and goes on to be published, so retries cannot nest.
        if (api.sessionNotRestored() && !_sessionRetryInFlight) {
            _sessionRetryInFlight = true;
            const std::shared_ptr<SessionBearer> bearer = _api()->bearer();
            std::exception_ptr waitFailure;
            try {
                co_await bearer->restored(*_time, kSessionRestoreWait);  // running out is no failure
            } catch (...) {
                waitFailure = std::current_exception();
            }
            if (disposed()) {
                co_return;
            }
            if (waitFailure) {
                // Cleared before the rethrow; left set, it would bar the retry for later requests.
                _sessionRetryInFlight = false;
                std::rethrow_exception(waitFailure);
            }
            // When the wait ran out with the restore still unsettled, nothing is retried: the flag
            // is cleared below and the first refusal is handled like other API failures.
            if (bearer->restoreSettled()) {
                logLine(log_tags::kSessionTransportV4, "restore settled after the first refusal; retrying the connect once");
                std::exception_ptr retryFailure;
                try {
                    co_await _applyMode(mode, automatic);
                } catch (...) {
                    retryFailure = std::current_exception();
                }
                _sessionRetryInFlight = false;
                if (retryFailure) {
                    std::rethrow_exception(retryFailure);
                }
                co_return;
            }
            _sessionRetryInFlight = false;
        }
        // Asked before the account flags are looked at: with a live tunnel, even a rejected
        // session ends in _keepLiveTunnel and sessionRejectedProvider stays untouched.
        const bool live = co_await _sessionStillLiveAfterFailure(coreStarted);
        if (disposed()) {
            co_return;
        }
        logLine(log_tags::kFalseErrorStateV1,
                "ApiException status=" + (api.statusCode() ? std::to_string(*api.statusCode()) : std::string("null")) +
                    " cause=" + api.cause().value_or("n/a") + " tag=" + connectFailureTag(api) +
                    " mode=" + std::string(token(mode)) + " coreStarted=" + boolText(coreStarted) +
                    " live=" + boolText(live));
        if (live) {
            _keepLiveTunnel(previous, api.message());
            co_return;
        }
        if (api.sessionInvalid()) {
            _container.set(sessionRejectedProvider, true);
        }
        // Refusals that concern the account or its session end as disconnected, since no
        // connection broke; other API failures end as error.
        const bool signedOut = api.noAccess() || api.sessionInvalid() || api.sessionNotRestored();
        _publishFailure(signedOut ? ConnectionStatus::disconnected : ConnectionStatus::error, api.message(), previous);
        co_return;
    }

    // No state is published here. _ensureVpnPermission has set disconnected with a text and a
    // repair action, and a second publish would replace them.
    if (classified.kind == FailureKind::permissionDenied) {
        _teardownGameKeeper();  // the permission step has published its text and action
        if (wasConnected) {
            _fireDisconnect();
        }
        co_return;
    }

    if (classified.kind == FailureKind::superseded) {
        _teardownGameKeeper();
        // With another mode pending, the state is left for that request; disconnected is shown
        // only when nothing follows.
        if (!_pendingMode) {
            setState(state().copyWith({.connection = ConnectionStatus::disconnected}));
        }
        if (wasConnected) {
            _fireDisconnect();
        }
        co_return;
    }

    // Failures of other types follow the same live check, but the user gets the generic text and
    // the type name goes to the log alone.
    const bool live = co_await _sessionStillLiveAfterFailure(coreStarted);
    if (disposed()) {
        co_return;
    }
    logLine(log_tags::kFalseErrorStateV1, failureTypeName(failure) + " coreStarted=" + boolText(coreStarted) +
                                              " live=" + boolText(live));
    if (live) {
        _keepLiveTunnel(previous, kGenericConnectFailureMessage);
        co_return;
    }
    _publishFailure(ConnectionStatus::error, kGenericConnectFailureMessage, previous);
}

// The previous state decides on _fireDisconnect, because the current one has already been
// overwritten by the time it is called.
void VpnController::_publishFailure(ConnectionStatus connection, const std::string& message, const VpnState& previous) {
    setState(state().copyWith({.connection = connection, .errorMessage = message, .errorAction = VpnErrorAction::none}));
    _teardownGameKeeper();
    if (previous.connection == ConnectionStatus::connected) {
        _fireDisconnect();
    }
}

void VpnController::_keepLiveTunnel(const VpnState& previous, const std::string& message) {
    if (state().connection == ConnectionStatus::connected) {
        return;  // the connected state stands
    }
    // The request failed before it stopped the tunnel that was up: that tunnel, and its DNS rule,
    // still run, so the screen shows it again, with what went wrong.
    if (previous.connection == ConnectionStatus::connected) {
        setState(previous.copyWith({.errorMessage = message, .errorAction = VpnErrorAction::none}));
    }
}

// Answers false without asking the core only when three things hold together: the state is not
// connected, this request started no core, and the earlier core is known to be stopped. With
// _previousCoreStopped still false, for example, the core is asked even from "connecting".
QCoro::Task<bool> VpnController::_sessionStillLiveAfterFailure(bool coreStarted) {
    const bool olderTunnelMayRun = !_previousCoreStopped;
    if (state().connection != ConnectionStatus::connected && !coreStarted && !olderTunnelMayRun) {
        co_return false;
    }
    co_return co_await _ourVpnRunning();
}

// Returns true only when prepare() grants. An exception and a refusal both end as disconnected,
// but with different repair actions: the system settings after an exception, a new permission
// request after a refusal.
QCoro::Task<bool> VpnController::_ensureVpnPermission() {
    const auto self = shared_from_this();
    bool granted = false;
    std::exception_ptr failure;
    try {
        granted = co_await _core()->prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    if (disposed()) {
        co_return false;
    }
    if (failure) {
        _event("vpn_permission_error", "err=" + failureTypeName(failure));
        setState(state().copyWith({.connection = ConnectionStatus::disconnected,
                                   .errorMessage = kVpnPermissionErrorMessage,
                                   .errorAction = VpnErrorAction::openVpnSettings}));
        co_return false;
    }
    if (granted) {
        _event("vpn_permission_granted");
        co_return true;
    }
    _event("vpn_permission_denied");
    // Remembered so that retryVpnPermission can resume the refused mode. When the state already
    // says off, _baseMode stands in.
    _permissionDeniedMode = state().mode != VpnMode::off ? state().mode : _baseMode;
    setState(state().copyWith({.connection = ConnectionStatus::disconnected,
                               .errorMessage = kVpnPermissionRefusedMessage,
                               .errorAction = VpnErrorAction::grantVpnPermission}));
    co_return false;
}

// Asks again and, once granted, runs the mode that was refused. The mode is copied before the
// first co_await, so what happens to the field meanwhile does not change which mode is resumed.
QCoro::Task<> VpnController::retryVpnPermission() {
    const auto self = shared_from_this();
    const std::optional<VpnMode> deniedMode = _permissionDeniedMode;
    setState(state().copyWith({.clearError = true}));
    const bool granted = co_await _ensureVpnPermission();
    if (disposed() || !granted) {
        co_return;
    }
    // Forgotten before the mode is run, so a later grant does not start it a second time.
    _permissionDeniedMode.reset();
    if (deniedMode && *deniedMode != VpnMode::off) {
        co_await setMode(*deniedMode);
    }
}

QCoro::Task<bool> VpnController::openVpnSettings() { co_return co_await _core()->openVpnSettings(); }

}  // namespace vx
