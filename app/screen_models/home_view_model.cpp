/*
 * Keeps one HomeView snapshot of the connection state and republishes it to QML through a single
 * change signal. State comes in through the connection's listener and _rebuild, and the getters
 * convert the stored snapshot. Taps go the other way: they start coroutines that read the live
 * connection state and end in a request to the connection. A flow holds a cancellation token and
 * checks it after each wait, so leaving or destroying the screen ends it quietly. leave() and
 * enter() work as a pair around the same object.
 */
#include "app/screen_models/home_view_model.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// A missing text becomes a null QString, which QML reads as an empty string; the hint and the
// error banner have separate visibility properties for telling the two apart.
QString q(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

}  // namespace

HomeViewModel::HomeViewModel(Services services, QObject* parent) : QObject(parent), _services(std::move(services)) {
    // Built directly, without a signal, so the getters already answer for the current state before
    // the first change is heard.
    _view = homeViewFor(_services.connection->state());
    _stateSub = _services.connection->listen([this](const VpnState& state) { _rebuild(state); });
    if (_services.reconnectAfterKill) _watchdog.emplace(_services.reconnectAfterKill);
}

// A waiting flow can outlive this object. It holds its own token, finds it cancelled on waking and
// returns without reaching a member.
HomeViewModel::~HomeViewModel() { _alive.cancel(); }

void HomeViewModel::leave() {
    _left = true;
    _alive.cancel();
    _stateSub.cancel();
    _watchdog.reset();
}

void HomeViewModel::enter(std::shared_ptr<ConnectAccountGate> gate) {
    // Without a leave() before it the call changes nothing, and the gate passed in is dropped.
    if (!_left) return;
    _left = false;
    // Flows of the left screen keep tokens of the old, cancelled source and stay ended; new flows
    // need a source that is not cancelled yet.
    _alive = CancellationSource();
    _services.gate = std::move(gate);
    // A flow of the left screen may still wait somewhere; it ends without touching this one.
    _connectFlowRunning = false;
    _stateSub = _services.connection->listen([this](const VpnState& state) { _rebuild(state); });
    // Nothing was heard between leave() and now, so the snapshot may be out of date. The signal
    // goes out only if the view really differs.
    _rebuild(_services.connection->state());
    if (_services.reconnectAfterKill) _watchdog.emplace(_services.reconnectAfterKill);
}

void HomeViewModel::lifecycleChanged(const QString& state) {
    if (!_watchdog) return;
    static const std::pair<const char*, AppLifecycleState> kStates[] = {{"resumed", AppLifecycleState::resumed},
                                                                        {"inactive", AppLifecycleState::inactive},
                                                                        {"hidden", AppLifecycleState::hidden},
                                                                        {"paused", AppLifecycleState::paused},
                                                                        {"detached", AppLifecycleState::detached}};
    // A word outside the table matches nothing and is ignored.
    for (const auto& [name, value] : kStates) {
        if (state == QLatin1String(name)) {
            _watchdog->lifecycleChanged(value);
            return;
        }
    }
}

void HomeViewModel::_rebuild(const VpnState& state) {
    HomeView next = homeViewFor(state);
    // State changes that do not alter what is shown stop here; otherwise each one would make QML
    // read all the properties again.
    if (next == _view) {
        return;
    }
    _view = std::move(next);
    emit viewChanged();
}

QString HomeViewModel::caption() const { return q(_view.caption); }
QString HomeViewModel::buttonStatus() const { return q(std::string(statusName(_view.buttonStatus))); }
QString HomeViewModel::buttonDisc() const { return q(_view.button.disc); }
QString HomeViewModel::buttonCentre() const { return q(_view.button.centre); }
QString HomeViewModel::ringColour() const { return q(_view.button.ringColour); }
QString HomeViewModel::hintTitle() const { return q(_view.hintTitle); }
QString HomeViewModel::hintText() const { return q(_view.hintText); }
QString HomeViewModel::hintIcon() const { return q(_view.hintIcon); }
QString HomeViewModel::statusLine() const { return q(_view.statusLine); }
QString HomeViewModel::errorMessage() const { return q(_view.errorMessage); }
QString HomeViewModel::errorActionLabel() const { return q(_view.errorActionLabel); }

void HomeViewModel::tapConnect() { spawn(connectFlow(), "home connect tap"); }

QCoro::Task<> HomeViewModel::connectFlow() {
    const VpnState tapped = _services.connection->state();
    // Asked of the live state, passed through homeViewFor because the button's status can differ
    // from the connection's own.
    if (_alive.isCancelled() || !connectButtonLook(homeViewFor(tapped).buttonStatus, HomeView::kHomeMode).tappable) {
        co_return;
    }
    // Stands before the running check, so a tap can still disconnect while an earlier tap's dialog
    // is waiting.
    if (tapped.connection == ConnectionStatus::connected || tapped.connection == ConnectionStatus::reconnecting) {
        spawn(_services.connection->toggleConnection(), "home disconnect");
        co_return;
    }
    if (_connectFlowRunning) {
        co_return;
    }
    _connectFlowRunning = true;
    // Taken before the wait: leave() and enter() may replace _alive meanwhile, and this flow must
    // keep to the screen it began on.
    const CancellationToken alive = _alive.token();
    try {
        co_await _runConnect(alive);
    } catch (...) {
        logLine(log_tags::kScreensV1, "connect tap failed: " + describeException(std::current_exception()));
        if (!alive.isCancelled()) {
            _services.host->snack(kStorageFailedText);
        }
    }
    // After a leave() and enter() the flag belongs to the new screen's flow, so an ended flow must
    // not clear it.
    if (!alive.isCancelled()) {
        _connectFlowRunning = false;
    }
}

QCoro::Task<> HomeViewModel::_runConnect(CancellationToken alive) {
    // Copied to locals because this object may be gone when the coroutine wakes from a wait.
    const std::shared_ptr<ConnectionActions> connection = _services.connection;
    const std::shared_ptr<ScreenHost> host = _services.host;
    const VpnDisclosure::StorageSource storage = _services.storage;
    // A request is resumed after signing in only while no connection started or came up meanwhile.
    std::function<bool()> resumeWhile = [connection] {
        const ConnectionStatus now = connection->state().connection;
        return now == ConnectionStatus::disconnected || now == ConnectionStatus::error;
    };
    const bool linked = co_await _services.gate->ensureLinked(std::move(resumeWhile));
    if (!linked || alive.isCancelled()) {
        co_return;
    }
    const bool accepted = co_await VpnDisclosure::ensureAccepted(storage, alive, host);
    // Leaving the screen while the disclosure was open starts nothing.
    if (!accepted || alive.isCancelled()) {
        co_return;
    }
    // Started and not awaited, so connectFlow clears its running flag without waiting for the
    // connection attempt to finish.
    spawn(connection->setMode(HomeView::kHomeMode), "home connect");
}

void HomeViewModel::runErrorAction() {
    if (!_view.errorMessage) {
        return;
    }
    // The action comes from the live state, while the check above uses the snapshot: with no error
    // shown, nothing runs.
    switch (_services.connection->state().errorAction) {
        case VpnErrorAction::grantVpnPermission:
            spawn(_services.connection->retryVpnPermission(), "home vpn permission");
            break;
        case VpnErrorAction::openVpnSettings:
            spawn(_openVpnSettings(_alive.token()), "home vpn settings");
            break;
        case VpnErrorAction::none:
            break;
    }
}

QCoro::Task<> HomeViewModel::_openVpnSettings(CancellationToken alive) {
    const std::shared_ptr<ScreenHost> host = _services.host;
    const bool opened = co_await _services.connection->openVpnSettings();
    if (!opened && !alive.isCancelled()) {
        host->snack(kNoVpnSettingsText);
    }
}

}  // namespace vx
