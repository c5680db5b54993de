// Start-up restore and the survival watchdog's reconnect of VpnController.
#include "app/connection/controller/vpn_controller.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/settings/user_storage.h"

namespace vx {

// Restores the stored mode, then compares the state with the tunnel: one running but not shown as
// connected is queried, and a missing one is started only if auto-connect is on.
QCoro::Task<> VpnController::_bootstrap() {
    const auto self = shared_from_this();
    // A failure to open storage does not end the restore: storage stays null, the mode is derived
    // from nullopt, and auto-connect is skipped.
    Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(_storage());
    if (disposed()) {
        co_return;
    }
    std::shared_ptr<UserStorage> storage;
    if (opened.failed()) {
        _event("bootstrap_storage_failed", "detail=" + describeException(opened.error()));
    } else {
        storage = opened.take();
    }
    const VpnMode restored =
        platformVpnMode(vpnModeFromToken(storage ? storage->preferences().lastMode() : std::nullopt));
    // A mode requested while storage was opening must not be overwritten by the stored one.
    if (!_modeRequested) {
        _baseMode = restored;
        if (_services.onRestoredBaseMode) {
            try {
                _services.onRestoredBaseMode(restored);
            } catch (...) {
                _event("restored_mode_not_published", "detail=" + describeException(std::current_exception()));
            }
        }
        if (restored != VpnMode::off) {
            setState(state().copyWith({.mode = restored}));
        }
    }
    const bool running = co_await _ourVpnRunning();
    if (disposed()) {
        co_return;
    }
    if (running && state().connection != ConnectionStatus::connected) {
        co_await _askTheServiceWhatIsTrue();
    } else if (!running && storage && storage->preferences().autoConnectOnStart()) {
        // Spawned rather than awaited, so bootstrap is marked done without waiting for the
        // connection attempt to finish.
        spawn(maybeReconnectAfterKill(ReconnectTrigger::userOpenedApp), "auto-connect at start");
    }
    _bootstrapDone = true;
}

// True means that setMode took the request, not that the tunnel came up. Reconciling comes first
// because the decision below reads the connection status.
QCoro::Task<bool> VpnController::maybeReconnectAfterKill(ReconnectTrigger trigger) {
    const auto self = shared_from_this();
    co_await reconcileWithNativeSession(true);
    if (disposed()) {
        co_return false;
    }
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    if (disposed()) {
        co_return false;
    }
    const std::optional<std::string> lastMode = storage->preferences().lastMode();
    if (!shouldWatchdogReconnect(statusName(state().connection), storage->failures().lastWatchdogReconnectAt(),
                                 _time->utcNow(), lastMode, trigger)) {
        co_return false;
    }
    const VpnMode mode = platformVpnMode(vpnModeFromToken(lastMode));
    if (mode == VpnMode::off) {
        co_return false;
    }
    // The request starts at once and is taken or dropped before its first wait; only a taken one
    // spends the gap, so a dropped reconnect does not hold back the next resume.
    const std::int64_t takenBefore = _requestsTaken;
    QCoro::Task<> request = setMode(mode, {.automatic = true});
    // Compared before any further wait, so no other request can be counted: 4 becoming 5 means
    // taken, still 4 means dropped.
    const bool taken = _requestsTaken != takenBefore;
    Outcome<void> stored;
    if (taken) {
        // A failed write is held in stored until the request has been awaited, so it cannot cut
        // that wait short.
        stored = co_await settle(storage->failures().setLastWatchdogReconnectAt(_time->utcNow()));
    } else {
        stored.setValue();
    }
    co_await std::move(request);
    stored.take();
    co_return taken;
}

}  // namespace vx
