/*
 * Builds the view models of the main screens over the provider container, registers them with the
 * shell for QML, and then follows the gate. Many services are lambdas that read the container when
 * called, so a model sees a provider's present value and not the one from construction. The home
 * models share one host and its cancellation source: leaving home cancels the source, and coming
 * back puts a new one in place. Login and cabinet screens get a host each.
 */
#include "app/ui/screens/main_road_screens.h"

#include "app/account/access_providers.h"
#include "app/account/account_providers.h"
#include "app/account/update_status.h"
#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/connection/state/app_state.h"
#include "app/connection/state/startup_state.h"
#include "app/deep_links/deep_link_intents.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/locations/location_controller.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/account_gate.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/login_service.h"
#include "app/settings/storage_providers.h"

namespace vx::ui {
MainRoadScreens::MainRoadScreens(ProviderContainer& container, ShellServices& shell, RootGate& gate)
    : _container(&container) {
    ProviderContainer* providers = &container;
    const std::shared_ptr<Clock> clock = container.read(clockProvider);
    const auto links = container.read(linkOpenerProvider);
    const auto clipboard = container.read(clipboardProvider);
    const std::shared_ptr<ConnectionActions> connection =
        connectionActionsOver(container.controller(vpnProvider).shared_from_this());
    // Two ways to the same settings: `storage` gives a future to wait on, `loadedStorage` answers
    // at once, with null while there is no value.
    const auto storage = [providers]() { return providers->future(userStorageProvider); };
    const auto loadedStorage = [providers]() -> std::shared_ptr<UserStorage> {
        const auto value = providers->read(userStorageProvider);
        return value.valueOrNull() ? *value.valueOrNull() : nullptr;
    };

    _host = std::make_shared<ShellScreenHost>(shell, links, clipboard);
    // This host is given no screen of its own here, so its dialogs fall back to this token and end
    // when the home page goes.
    _host->setStay(_homeAlive.token());
    const std::shared_ptr<VpnController> controller = container.controller(vpnProvider).shared_from_this();
    // Held weakly, so the callback does not by itself keep the controller alive; once the
    // controller is gone it does nothing.
    const auto reconnect = [weak = std::weak_ptr<VpnController>(controller)](ReconnectTrigger trigger) {
        const std::shared_ptr<VpnController> vpn = weak.lock();
        if (!vpn) return;
        logLine(log_tags::kScreensV1, "the window came back: survival check (" + toString(trigger) + ")");
        spawn(vpn->maybeReconnectAfterKill(trigger), "survival watchdog");
    };
    _home = std::make_unique<HomeViewModel>(
        HomeViewModel::Services{connection, accountGateFor(container, _host, _homeAlive.token()), _host, storage, reconnect});
    _picker = std::make_unique<ServerPickerViewModel>(ServerPickerViewModel::Services{
        container.controller(locationControllerProvider).shared_from_this(), connection, container.read(apiClientProvider)->bearer(),
        loadedStorage, [providers] { return providers->read(sessionRejectedProvider); }, _host, clock});
    _status = std::make_unique<HomeStatusViewModel>(HomeStatusViewModel::Services{
        connection,
        loadedStorage,
        [providers] { return providers->read(subscriptionStatusProvider); },
        [providers] { return providers->read(activeTariffRemainingDaysProvider); },
        [providers] { return providers->read(updateStatusProvider); },
        [providers](std::function<void()> changed) {
            // Four watches are joined into one: a change in any provider calls `changed`, and
            // cancelling the returned subscription cancels all four. The shared pointers let its
            // cancel function keep them after this lambda has returned.
            auto update = std::make_shared<Subscription>(
                providers->listen(updateStatusProvider, [changed](const UpdateStatus&) { changed(); }));
            auto stored = std::make_shared<Subscription>(providers->listen(
                userStorageProvider, [changed](const AsyncValue<std::shared_ptr<UserStorage>>&) { changed(); }));
            auto status = std::make_shared<Subscription>(providers->listen(
                subscriptionStatusProvider, [changed](const AsyncValue<SubscriptionStatus>&) { changed(); }));
            auto days = std::make_shared<Subscription>(providers->listen(
                activeTariffRemainingDaysProvider, [changed](const AsyncValue<ActiveTariffRemainingDays>&) { changed(); }));
            return Subscription([update, stored, status, days] {
                update->cancel();
                stored->cancel();
                status->cancel();
                days->cancel();
            });
        },
        _host,
        clock});

    LoginViewModel::Services login;
    login.auth = loginServiceOver(container.read(accountAuthProvider));
    login.storage = storage;
    login.loadedStorage = loadedStorage;
    // A new sign-in also restores the session again: the verdict taken at start ("no account")
    // would otherwise keep the account gate closed until the next start.
    login.reloadStorage = [providers] {
        providers->invalidate(userStorageProvider);
        providers->invalidate(sessionRestoreProvider);
    };
    login.clearLoginLink = [providers] { providers->set(loginLinkIntentProvider, std::nullopt); };
    login.connection = connection;
    ShellServices* shellServices = &shell;
    // Every login screen needs a new host, because the factory binds it to the screen's item. A
    // shared one would be bound again by the next screen, and its dialogs would follow the wrong
    // item.
    _logins = std::make_unique<LoginScreenFactory>(std::move(login), [shellServices, links, clipboard] {
        return std::make_shared<ShellScreenHost>(*shellServices, links, clipboard);
    });
    LoginScreenFactory* factory = _logins.get();
    // The home host calls this sink just before it pushes a login screen, so the factory already
    // holds the request when that screen asks for its model.
    _host->setLoginActionSink([factory](LoginRequest request) { factory->expect(std::move(request)); });

    _cabinets = std::make_unique<CabinetScreenFactory>(
        [providers, clipboard] {
            // Without a clipboard, a copy request does nothing.
            return cabinetServicesFrom(*providers, [clipboard](std::string text) {
                if (clipboard) clipboard->setText(QString::fromStdString(text));
            });
        },
        [shellServices, links, clipboard] { return std::make_shared<ShellScreenHost>(*shellServices, links, clipboard); });

    // The shell is given bare pointers while the members here keep ownership, so this object has
    // to stay as long as QML can reach the singletons.
    shell.addSingleton("Home", _home.get());
    shell.addSingleton("ServerPicker", _picker.get());
    shell.addSingleton("HomeStatus", _status.get());
    shell.addSingleton("LoginScreens", _logins.get());
    shell.addSingleton("Cabinets", _cabinets.get());

    // Links get a host with no stay token set, so a move away from home does not cancel its
    // dialogs as it does those of the home host.
    _linkConfirmations =
        std::make_unique<LinkConfirmations>(container, shell, std::make_shared<ShellScreenHost>(shell, links, clipboard));

    RootGate* const shown = &gate;
    _gateWatch = QObject::connect(shown, &RootGate::screenChanged, shown, [this, shown] { _followGate(shown->current()); });
    // The gate may already show another screen, and no signal would tell of it. Since `_homeShown`
    // starts as true, a gate on the splash makes the home models leave here, while a gate on home
    // changes nothing.
    _followGate(gate.current());
}

MainRoadScreens::~MainRoadScreens() {
    // The slot uses `this`, so it is cut off first; the home flows are then cancelled while the
    // models still exist, before the members are destroyed.
    QObject::disconnect(_gateWatch);
    _homeAlive.cancel();
}

void MainRoadScreens::_followGate(RootScreen screen) {
    const bool home = screen == RootScreen::home;
    // Only a move to or from home matters: splash to login link stops here, login link to home
    // goes on. It also keeps enter and leave strictly in turn.
    if (home == _homeShown) return;
    _homeShown = home;
    if (!home) {
        // The home page's dialogs go with it, answered as dismissed, so its flows end here.
        _homeAlive.cancel();
        _home->leave();
        _picker->leave();
        return;
    }
    // The earlier token is already cancelled, so the host and a new account gate get a fresh one
    // before the models enter. With the old token, anything home asked would count as dismissed
    // from the start.
    _homeAlive = CancellationSource();
    _host->setStay(_homeAlive.token());
    _home->enter(accountGateFor(*_container, _host, _homeAlive.token()));
    _picker->enter();
}

}  // namespace vx::ui
