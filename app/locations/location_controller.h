#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/backend/api_client.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/time/clock.h"
#include "app/locations/location_state.h"
#include "app/providers/provider_container.h"
#include "app/providers/state_controller.h"
#include "app/settings/settings_store.h"

namespace vx {

// Keeps the location catalog, the account's choice and the location the tunnel runs on, restored
// from storage at creation. Storage failures are logged and never roll the published state back.
// UI thread only.
class LocationController final : public StateController<LocationState>,
                                 public std::enable_shared_from_this<LocationController> {
public:
    struct Services {
        // The locations answer; fails when no answer came.
        std::function<QCoro::Task<LocationsAnswer>()> fetch;
        std::function<QCoro::Task<std::shared_ptr<SettingsStore>>()> store;
        std::shared_ptr<Clock> clock;
        // Calls back whenever the signed-in account may have changed (sign-in, switch, logout)
        // until the subscription ends; empty: the account is read at the restore only.
        std::function<Subscription(std::function<void()>)> accountChanges;
    };

    static constexpr const char* kCatalogKey = "fullvpn_location_catalog_v2";
    static constexpr const char* kChoiceKey = "fullvpn_location_choice_v2";
    static constexpr const char* kConnectedKey = "fullvpn_location_connected_v1";

    // Starts the restore.
    static std::shared_ptr<LocationController> create(Services services);
    explicit LocationController(Services services);  // use create()

    // Completes once the restore has ended.
    QCoro::Task<> ready();
    bool isReady() const;
    QCoro::Task<> refresh();
    // A location id of none or the default location's id choose the default route.
    QCoro::Task<> choose(std::optional<std::string> locationId);
    void noteConnected(std::optional<std::string> locationId);
    void noteDisconnected();

    void dispose() override;

private:
    QCoro::Task<> _restore();
    // Reads the choice again when the account signed in is not the one it was read for: another
    // account's choice is never this account's.
    QCoro::Task<> _followAccount();
    QCoro::Task<std::optional<std::string>> _account();
    QCoro::Task<> _writeConnected(std::string value);
    QCoro::Task<> _removeConnected();

    Services _services;
    CompletionGate _ready;
    Subscription _accountWatch;
};

extern const ControllerProvider<LocationController> locationControllerProvider;

}  // namespace vx
