/*
 * Wires the connection controller to its collaborators and holds the restored base mode. Most
 * collaborators are handed over as values read when the provider builds the controller; storage,
 * locations and the outgoing notices are lambdas that reach them at the time of the call. Results
 * flow back by setting other providers in the container.
 */
#include "app/connection/state/app_state.h"

#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/connection/cues/audio_manager.h"
#include "app/connection/cues/connection_cues.h"
#include "app/connection/cues/in_app_notifier.h"
#include "app/connection/subscription/subscription_connect.h"
#include "app/connection/probes/probe_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/locations/location_controller.h"
#include "app/dormant/game_session_keeper.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"

namespace vx {

// Every collaborator is read once, here; the controller never looks one up while it runs. The
// storage is asked for at each use, since a reload replaces it.
const ControllerProvider<VpnController> vpnProvider{[](const ProviderRef& ref) {
    // Several lambdas below keep this reference, so the container must outlive each call the
    // controller makes to them.
    ProviderContainer& container = ref.container();
    // `locations` holds a weak pointer, so the controller does not keep the location controller
    // alive; the lambda returns null once that one is gone, and its users must check for it.
    return VpnController::create({
        .clock = ref.read(clockProvider),
        .core = ref.read(vpnCoreProvider),
        .api = ref.read(apiClientProvider),
        .storage = [&container] { return container.future(userStorageProvider); },
        .openedStorage = [&container]() -> std::shared_ptr<UserStorage> {
            // A closing container is not read any more; the caller gets null instead.
            if (container.closing()) return nullptr;
            const auto value = container.read(userStorageProvider);
            // Null also stands for storage that has no value yet. Unlike `.storage`, which hands
            // out a future, this never waits.
            return value.valueOrNull() ? *value.valueOrNull() : nullptr;
        },
        .attempt = ref.read(fullVpnAttemptProvider),
        .probeRound = ref.read(probeRoundProvider),
        .cues = std::make_shared<ConnectionCues>(ref.read(audioManagerProvider), ref.read(inAppNotifierProvider)),
        .gameKeeper = ref.read(gameSessionKeeperBridgeProvider),
        .onSessionRejected = [&container] { container.set(sessionRejectedProvider, true); },
        .subscriptionPath = ref.read(subscriptionConnectProvider),
        .onRestoredBaseMode = [&container](VpnMode mode) { container.set(restoredBaseModeProvider, mode); },
        .exceptions = ref.read(vpnExceptionsRuntimeProvider),
        .locations = [locations = std::weak_ptr<LocationController>(
                          container.controller(locationControllerProvider).shared_from_this())] { return locations.lock(); },
    });
}};

// Starts empty, and is filled by the controller's `onRestoredBaseMode` callback above.
const StateProvider<std::optional<VpnMode>> restoredBaseModeProvider{
    [](const ProviderRef&) -> std::optional<VpnMode> { return std::nullopt; }};

}  // namespace vx
