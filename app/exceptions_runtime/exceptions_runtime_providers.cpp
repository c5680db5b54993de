/*
 * Wires the exceptions screen's objects together. The runtime gets the clock, the features request
 * and the Windows folder source; the device gets a file dialog, the core and a file check. The
 * controller is built on these two and is the only one here marked autoDispose.
 */
#include "app/backend/authenticated_client.h"
#include "app/backend/backend_providers.h"
#include "app/exceptions_runtime/client_features_api.h"
#include "app/exceptions_runtime/host_windows_folder.h"
#include "app/core_client/vpn_core.h"
#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"

namespace vx {
namespace {

// Shows nothing and answers every pick with none, which the controller's callers see as a cancel.
class NoProgramFileDialog final : public ProgramFileDialog {
public:
    QCoro::Task<std::optional<std::string>> pickOne(std::string, std::string) override { co_return std::nullopt; }
};

}  // namespace

const Provider<std::shared_ptr<VpnExceptionsRuntime>> vpnExceptionsRuntimeProvider{[](const ProviderRef& ref) {
    const std::shared_ptr<Clock> clock = ref.read(clockProvider);
    const std::shared_ptr<SessionBearer> bearer = ref.read(apiClientProvider)->bearer();
    // The same bearer goes to the HTTP client and to the API object, so the token check and the
    // request look at one session.
    const auto features = std::make_shared<ClientFeaturesApi>(
        authenticatedClient(ref.read(sessionTransportProvider),
                            {.userAgentSuffix = "features", .validateStatus = acceptEveryStatus}, bearer),
        bearer, clock);
    // The fetch lambda holds `features` by value, which keeps the API object alive as long as the
    // runtime keeps the lambda.
    return std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
        .clock = clock,
        .eligibilityFetch = [features](std::string account) { return features->fetchVpnExceptions(std::move(account)); },
        .windowsFolder = std::make_shared<HostWindowsFolder>(ref.read(vpnCoreProvider)),
    });
}};

const Provider<std::shared_ptr<ProgramFileDialog>> programFileDialogProvider{
    [](const ProviderRef&) -> std::shared_ptr<ProgramFileDialog> { return std::make_shared<NoProgramFileDialog>(); }};

const Provider<std::shared_ptr<VpnExceptionsDevice>> vpnExceptionsDeviceProvider{
    [](const ProviderRef& ref) -> std::shared_ptr<VpnExceptionsDevice> {
        return std::make_shared<WindowsVpnExceptionsDevice>(ref.read(programFileDialogProvider),
                                                            ref.read(vpnCoreProvider),
                                                            std::make_shared<LocalFileExistence>());
    }};

const ControllerProvider<VpnExceptionsController> vpnExceptionsControllerProvider{
    [](const ProviderRef& ref) {
        // The storage lambda runs long after this build call, so it refers to the container and
        // not to `ref`. The container must outlive the controller. Each call asks for the user
        // storage's future anew.
        ProviderContainer& container = ref.container();
        return std::make_shared<VpnExceptionsController>(
            [&container] { return container.future(userStorageProvider); }, ref.read(vpnExceptionsRuntimeProvider),
            ref.read(vpnExceptionsDeviceProvider));
    },
    ProviderLifetime::autoDispose};

}  // namespace vx
