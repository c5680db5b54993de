/*
 * Holds the location catalog, the account's choice and the connected location as observable state,
 * and mirrors them in the settings store. create starts _restore, and refresh, choose and
 * _followAccount wait for its gate, so the stored values cannot overwrite what they set. The
 * coroutines that work on the state keep the controller alive through shared_from_this, and check
 * disposed() after a suspension before they touch the state. refresh and choose publish the new
 * state first and store it afterwards; a failed write is logged and the state stands.
 */
#include "app/locations/location_controller.h"

#include "app/backend/backend_providers.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/providers/clock_provider.h"
#include "app/settings/records/account_record.h"
#include "app/settings/settings_table.h"
#include "app/settings/storage_providers.h"

namespace vx {
namespace {

void logFailure(std::string_view what, const std::exception_ptr& error) {
    logLine(log_tags::kServerSelectV1, std::string(what) + " failed: " + describeException(error));
}

// The parameters are taken by value because the coroutine still needs them after it suspends. An
// empty value removes the key.
QCoro::Task<> storeRecord(std::function<QCoro::Task<std::shared_ptr<SettingsStore>>()> open, std::string key,
                          std::optional<std::string> value) {
    const std::shared_ptr<SettingsStore> store = co_await open();
    if (value) {
        co_await store->setString(std::move(key), std::move(*value));
    } else {
        co_await store->remove(std::move(key));
    }
}

}  // namespace

std::shared_ptr<LocationController> LocationController::create(Services services) {
    auto controller = std::make_shared<LocationController>(std::move(services));
    // The coroutine calls shared_from_this, so it can start only once a shared_ptr owns the
    // controller; the constructor could not do this.
    spawn(controller->_restore(), "location restore");
    if (controller->_services.accountChanges) {
        // The controller holds this subscription, so a strong pointer in the callback could keep
        // the controller alive through itself.
        controller->_accountWatch =
            controller->_services.accountChanges([weak = std::weak_ptr<LocationController>(controller)] {
                if (const auto held = weak.lock()) spawn(held->_followAccount(), "location account change");
            });
    }
    return controller;
}

void LocationController::dispose() {
    _accountWatch.cancel();
    StateController<LocationState>::dispose();
}

LocationController::LocationController(Services services)
    : StateController<LocationState>(LocationState{}), _services(std::move(services)) {}

bool LocationController::isReady() const { return _ready.completed(); }

QCoro::Task<> LocationController::ready() {
    // Waiting on a local copy means that nothing after the suspension reads a member of the
    // controller.
    const CompletionGate gate = _ready;
    if (!gate.completed()) co_await gate.wait();
}

QCoro::Task<std::optional<std::string>> LocationController::_account() {
    Outcome<std::shared_ptr<SettingsStore>> store = co_await settle(_services.store());
    // A store that fails to open reads the same as nobody being signed in.
    if (store.failed()) {
        logFailure("reading the account", store.error());
        co_return std::nullopt;
    }
    co_return signedInAccountId(*store.take());
}

QCoro::Task<> LocationController::_restore() {
    const auto self = shared_from_this();
    Outcome<std::shared_ptr<SettingsStore>> opened = co_await settle(_services.store());
    if (!disposed() && !opened.failed()) {
        const std::shared_ptr<SettingsStore> store = opened.take();
        const std::optional<std::string> account = signedInAccountId(*store);
        const LocationChoice connected = LocationChoice::decodeFor(store->getString(kConnectedKey), account);
        const std::optional<VpnLocationCatalog> catalog = VpnLocationCatalog::decode(store->getString(kCatalogKey));
        LocationState next = state();
        if (catalog) next.catalog = catalog;
        next.choice = LocationChoice::decodeFor(store->getString(kChoiceKey), account);
        // A missing record leaves the field alone, so a location noted while the store was opening
        // is not cleared by it.
        if (connected.location) next.connectedLocation = connected.location;
        setState(std::move(next));
    } else if (opened.failed()) {
        logFailure("restoring the locations", opened.error());
    }
    // Reached after a failure and after disposal too; otherwise everyone waiting in ready() would
    // wait forever.
    _ready.complete();
}

QCoro::Task<> LocationController::_followAccount() {
    const auto self = shared_from_this();
    co_await ready();
    if (disposed()) co_return;
    Outcome<std::shared_ptr<SettingsStore>> opened = co_await settle(_services.store());
    if (disposed()) co_return;
    if (opened.failed()) {
        logFailure("reading the account", opened.error());
        co_return;
    }
    const std::shared_ptr<SettingsStore> store = opened.take();
    const std::optional<std::string> account = signedInAccountId(*store);
    // Several signals can arrive for one sign-in; the repeats end here because the account is
    // already the current one.
    if (account == state().choice.account) co_return;
    LocationState next = state();
    next.choice = LocationChoice::decodeFor(store->getString(kChoiceKey), account);
    // The generation counts changes of the chosen location, not of the account: going from one
    // account without a choice to another without one leaves it as it is.
    if (next.choice.location != state().choice.location) next.generation += 1;
    setState(std::move(next));
}

QCoro::Task<> LocationController::refresh() {
    const auto self = shared_from_this();
    co_await ready();
    // There is no suspension between this test and setting the flag, so a second call made during
    // a fetch returns without starting another.
    if (disposed() || state().loading) co_return;
    LocationState loading = state();
    loading.loading = true;
    setState(std::move(loading));
    Outcome<LocationsAnswer> answer = co_await settle(_services.fetch());
    if (disposed()) co_return;
    // Read again after the fetch, because the choice or the connected location may have changed
    // meanwhile and the earlier copy would undo that.
    LocationState next = state();
    next.loading = false;
    if (answer.failed()) {
        logFailure("the locations fetch", answer.error());
        next.unreachable = true;
        setState(std::move(next));
        co_return;
    }
    const LocationsAnswer got = answer.take();
    next.unreachable = false;
    // Status 0 is handled like a failed fetch: the catalog already held stays, and only the
    // unreachable flag goes up.
    if (got.status == 0) {
        next.unreachable = true;
        setState(std::move(next));
        co_return;
    }
    const std::optional<VpnLocationCatalog> catalog = VpnLocationCatalog::fromResponse(got.body, _services.clock->utcNow());
    std::optional<std::string> record;  // none: remove it
    // A success whose body yields no catalog, say a 200 with unreadable text, ends in the last
    // branch like a 500 does: the old catalog and its stored record both stay.
    if (got.status >= 200 && got.status <= 299 && catalog) {
        next.catalog = catalog;
        record = catalog->encode();
    } else if (got.status == 401 || got.status == 403) {
        next.catalog.reset();  // the account no longer has access to them
    } else {
        setState(std::move(next));
        co_return;
    }
    setState(std::move(next));
    Outcome<void> stored = co_await settle(storeRecord(_services.store, kCatalogKey, std::move(record)));
    if (stored.failed()) logFailure("storing the locations", stored.error());
}

QCoro::Task<> LocationController::choose(std::optional<std::string> locationId) {
    const auto self = shared_from_this();
    co_await ready();
    if (disposed()) co_return;
    // Points into the current state, so it must not be used past the next co_await, where the
    // state may be replaced.
    const VpnLocation* defaultLocation = state().defaultLocation();
    // Picking the default location by its id is the same as picking none, so both forms compare
    // equal and are stored alike.
    if (locationId && defaultLocation && *locationId == defaultLocation->locationId) locationId.reset();
    const std::optional<std::string> account = co_await _account();
    if (disposed()) co_return;
    const LocationChoice choice{.account = account, .location = locationId};
    // Choosing the same location again for the same account neither raises the generation nor
    // writes to the store.
    if (choice == state().choice) co_return;
    LocationState next = state();
    next.choice = choice;
    next.generation += 1;
    setState(std::move(next));
    Outcome<void> written = co_await settle(storeRecord(_services.store, kChoiceKey, choice.encode()));
    if (written.failed()) logFailure("storing the location choice", written.error());
}

QCoro::Task<> LocationController::_writeConnected(std::string value) {
    const auto self = shared_from_this();
    const std::optional<std::string> account = co_await _account();
    co_await storeRecord(_services.store, kConnectedKey, LocationChoice{.account = account, .location = value}.encode());
}

QCoro::Task<> LocationController::_removeConnected() {
    const auto self = shared_from_this();
    co_await storeRecord(_services.store, kConnectedKey, std::nullopt);
}

// Runs at once, without waiting for the restore. A connection over the default route is recorded
// as the marker, so an empty connectedLocation can mean that there is no connection.
void LocationController::noteConnected(std::optional<std::string> locationId) {
    const std::string value = locationId.value_or(kDefaultRouteMarker);
    LocationState next = state();
    next.connectedLocation = value;
    setState(std::move(next));
    spawn(_writeConnected(value), "storing the connected location");
}

void LocationController::noteDisconnected() {
    if (state().connectedLocation) {
        LocationState next = state();
        next.connectedLocation.reset();
        setState(std::move(next));
    }
    // Done even when the state names no location, as the store may still hold a record that has
    // not been restored.
    spawn(_removeConnected(), "forgetting the connected location");
}

const ControllerProvider<LocationController> locationControllerProvider{[](const ProviderRef& ref) {
    ProviderContainer& container = ref.container();
    const std::shared_ptr<ApiClient> api = ref.read(apiClientProvider);
    // The callbacks share ownership of the api but only refer to the container, which therefore
    // has to outlive their use.
    return LocationController::create({
        .fetch = [api] { return api->fetchFullVpnLocations(); },
        .store = [&container] { return container.future(sharedPrefsProvider); },
        .clock = ref.read(clockProvider),
        // The screens reload the storage after a sign-in or logout, and a new session is set after
        // the account is stored; each is read at the next turn, once the writes around it are done.
        .accountChanges =
            [&container, bearer = api->bearer()](std::function<void()> changed) {
                const auto later = [&container, changed] { container.post(changed); };
                auto storage = std::make_shared<Subscription>(container.listen(
                    userStorageProvider, [later](const AsyncValue<std::shared_ptr<UserStorage>>&) { later(); }));
                auto session = std::make_shared<Subscription>(bearer->addListener(later));
                // Joins both subscriptions into one, so that cancelling the controller's single
                // watch ends the two listeners together.
                return Subscription([storage, session] {
                    storage->cancel();
                    session->cancel();
                });
            },
    });
}};

}  // namespace vx
