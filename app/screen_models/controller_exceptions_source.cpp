/*
 * Joins the exceptions controller, its runtime and the VPN connection into the one source the
 * exceptions screen reads. Changes from either side arrive through one shared callback slot, and
 * the screen then pulls a fresh view(). Edits go the other way, as coroutines that forward to the
 * exceptions controller. from() wires up the real providers, while the constructor takes the
 * connection as plain functions.
 */
#include "app/screen_models/controller_exceptions_source.h"

#include "app/connection/state/app_state.h"
#include "app/exceptions_runtime/vpn_exceptions_controller.h"

namespace vx {

// The screen has its own outcome type, so a new controller outcome needs a case here; without one
// it drops out of the switch and reads as failed.
ExceptionsApplyResult applyResultOf(VpnExceptionsApplyOutcome outcome) {
    switch (outcome) {
        case VpnExceptionsApplyOutcome::notConnected: return ExceptionsApplyResult::notConnected;
        case VpnExceptionsApplyOutcome::alreadyApplied: return ExceptionsApplyResult::alreadyApplied;
        case VpnExceptionsApplyOutcome::applied: return ExceptionsApplyResult::applied;
        case VpnExceptionsApplyOutcome::rolledBack: return ExceptionsApplyResult::rolledBack;
        case VpnExceptionsApplyOutcome::busy: return ExceptionsApplyResult::busy;
        case VpnExceptionsApplyOutcome::failed: break;
    }
    return ExceptionsApplyResult::failed;
}

ControllerExceptionsSource::ControllerExceptionsSource(std::shared_ptr<VpnExceptionsController> controller,
                                                       std::shared_ptr<VpnExceptionsRuntime> runtime,
                                                       ExceptionsConnection connection)
    : _controller(std::move(controller)), _runtime(std::move(runtime)), _connection(std::move(connection)) {
    // The watches capture this shared slot and not the source itself, so a late notification finds
    // an empty function rather than a destroyed object.
    const std::shared_ptr<std::function<void()>> callback = _callback;
    const auto notify = [callback] {
        if (*callback) (*callback)();
    };
    _controllerWatch = _controller->listen([notify](const VpnExceptionsView&) { notify(); });
    // listen may be left empty, and then connection changes bring no callback; state and applied
    // are called without such a test and must be set.
    if (_connection.listen) _connectionWatch = _connection.listen(notify);
}

// Empties the slot for any copy of notify that is still held elsewhere.
ControllerExceptionsSource::~ControllerExceptionsSource() { *_callback = nullptr; }

std::shared_ptr<ControllerExceptionsSource> ControllerExceptionsSource::from(ProviderContainer& container) {
    // Both controllers drop themselves when nobody watches them: the screen watches them.
    Subscription keepController = container.listen(vpnExceptionsControllerProvider, [](const VpnExceptionsView&) {});
    const std::shared_ptr<VpnController> vpn = container.controller(vpnProvider).shared_from_this();
    ProviderContainer* const c = &container;
    // The first three functions own the VPN controller through vpn, while c is a bare pointer: the
    // container must be alive whenever listen is called, which the constructor does at once.
    ExceptionsConnection connection{
        .state = [vpn] { return vpn->state(); },
        .applied = [vpn] { return vpn->appliedVpnExceptions(); },
        .reapply = [vpn] { return vpn->reapplyVpnExceptions(); },
        .listen = [c](std::function<void()> changed) {
            return c->listen(vpnProvider, [changed = std::move(changed)](const VpnState&) { changed(); });
        },
    };
    auto source = std::make_shared<ControllerExceptionsSource>(
        container.controller(vpnExceptionsControllerProvider).shared_from_this(),
        container.read(vpnExceptionsRuntimeProvider), std::move(connection));
    // The subscription taken at the top moves into the source, so the exceptions controller stays
    // watched after from() returns.
    source->_keepAlive = std::move(keepController);
    return source;
}

ExceptionsScreenView ControllerExceptionsSource::view() const {
    const VpnExceptionsView& from = _controller->state();
    ExceptionsScreenView view;
    view.loaded = from.loaded;
    view.eligible = from.eligible;
    view.settings = from.settings;
    view.installed = from.installed;
    view.installedChecked = from.installedChecked;
    view.newIds = from.newIds;
    view.applying = from.applying;
    if (from.lastOutcome) view.lastOutcome = applyResultOf(*from.lastOutcome);
    return view;
}

// There is one slot: a second call replaces the first callback.
void ControllerExceptionsSource::onChange(std::function<void()> callback) { *_callback = std::move(callback); }

QCoro::Task<> ControllerExceptionsSource::load() {
    // The coroutine keeps its own reference, so the controller outlives the await even if the
    // screen drops this source meanwhile. The forwarding methods below do the same.
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->load();
}

QCoro::Task<> ControllerExceptionsSource::setMasterOn(bool on) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->setMasterOn(on);
}

QCoro::Task<> ControllerExceptionsSource::setServiceOn(std::string id, bool on) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->setServiceOn(std::move(id), on);
}

QCoro::Task<> ControllerExceptionsSource::removeService(std::string id) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->removeService(std::move(id));
}

QCoro::Task<> ControllerExceptionsSource::setSiteOn(std::string domain, bool on) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->setSiteOn(std::move(domain), on);
}

QCoro::Task<> ControllerExceptionsSource::removeSite(std::string domain) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->removeSite(std::move(domain));
}

QCoro::Task<std::optional<std::string>> ControllerExceptionsSource::addSite(std::string typed) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_return co_await controller->addSite(std::move(typed));
}

QCoro::Task<std::optional<std::string>> ControllerExceptionsSource::pickProgram() {
    // Unlike the plain forwards, this one writes _picked after the await, so the source itself
    // must be kept alive too.
    const auto self = shared_from_this();
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    std::optional<InstalledApp> picked = co_await controller->pickProgram();
    // A cancelled dialog leaves an earlier _picked as it was.
    if (!picked) co_return std::nullopt;
    std::string path = picked->id;
    _picked = std::move(picked);
    co_return path;
}

QCoro::Task<std::optional<std::string>> ControllerExceptionsSource::addProgram(std::string path) {
    const auto self = shared_from_this();
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    // A path equal to the last pick takes the whole picked entry; another path gets a bare one
    // with the path as id and label. After picking C:/a.exe, adding C:/b.exe makes a bare entry.
    InstalledApp app{.id = path, .label = path};
    if (_picked && _picked->id == path) app = *_picked;
    // Cleared before the await: one pick serves one add, and a pick made while this add is running
    // is not wiped.
    _picked.reset();
    co_return co_await controller->addApp(std::move(app));
}

QCoro::Task<> ControllerExceptionsSource::setAppOn(std::string id, bool on) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->setAppOn(std::move(id), on);
}

QCoro::Task<> ControllerExceptionsSource::removeApp(std::string id) {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->removeApp(std::move(id));
}

QCoro::Task<> ControllerExceptionsSource::reset() {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    co_await controller->reset();
}

QCoro::Task<> ControllerExceptionsSource::apply() {
    const std::shared_ptr<VpnExceptionsController> controller = _controller;
    // reapply comes from the connection; from() binds it to the VPN controller's
    // reapplyVpnExceptions().
    co_await controller->applyWith(_connection.reapply);
}

}  // namespace vx
