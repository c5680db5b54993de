/*
 * Wires the probes together: the endpoints are settled first, the liveness, route-echo and path
 * checks are built from them, and the probe round receives all of these. Both HTTP probe kinds use
 * the HTTP environment of the session transport.
 */
#include "app/connection/probes/probe_providers.h"

#include <map>

#include "app/backend/backend_providers.h"
#include "app/connection/probes/echo_tunnel_probe.h"
#include "app/connection/probes/http_tunnel_probe.h"
#include "app/connection/probes/windows_path_checks.h"
#include "app/core_client/vpn_core.h"
#include "app/providers/clock_provider.h"

namespace vx {

const Provider<ProbeEndpoints> probeEndpointsProvider{
    [](const ProviderRef& ref) {
        ProbeEndpoints endpoints = ProbeEndpoints::defaults();
        // The session's main address replaces the built-in one, and namesHost is derived from it
        // again so that the names check and the liveness probe keep to the same host.
        endpoints.livenessOrigin = ref.read(sessionTransportProvider).endpoints.mainAddress;
        endpoints.namesHost = endpoints.livenessOrigin.host().toStdString();
        // defaults() checked only the built-in origin, so the replaced one needs this second
        // check.
        endpoints.checked();
        return endpoints;
    }};

const Provider<std::shared_ptr<TunnelProbe>> tunnelProbeProvider{[](const ProviderRef& ref) -> std::shared_ptr<TunnelProbe> {
    return std::make_shared<HttpTunnelProbe>(ref.read(sessionTransportProvider).http,
                                             ref.read(probeEndpointsProvider).livenessOrigin);
}};

const Provider<RouteProbeFamily> routeEchoProbeProvider{[](const ProviderRef& ref) -> RouteProbeFamily {
    const std::shared_ptr<HttpEnvironment> http = ref.read(sessionTransportProvider).http;
    const ProbeEndpoints endpoints = ref.read(probeEndpointsProvider);
    // The map is held by a shared pointer, so all copies of the returned function use the same
    // probes, which live as long as one copy does.
    auto kept = std::make_shared<std::map<std::optional<std::string>, std::shared_ptr<TunnelProbe>>>();
    return [http, endpoints, kept](std::optional<std::string> exit) -> std::shared_ptr<TunnelProbe> {
        // A new key is inserted with a null pointer, which the test below fills in through the
        // reference. No expected exit is a key of its own, so asking for none, then for an
        // address, then for none again builds two probes.
        std::shared_ptr<TunnelProbe>& probe = (*kept)[exit];
        if (!probe) {
            probe = std::make_shared<DualEchoTunnelProbe>(
                std::make_shared<EchoTunnelProbe>(http, exit, endpoints.firstEcho),
                std::make_shared<EchoTunnelProbe>(http, exit, endpoints.secondEcho));
        }
        return probe;
    };
}};

const Provider<std::shared_ptr<PathChecks>> windowsPathChecksProvider{
    [](const ProviderRef& ref) -> std::shared_ptr<PathChecks> {
        return std::make_shared<WindowsPathChecks>(ref.read(clockProvider), ref.read(probeEndpointsProvider));
    }};

// Passes on the whole route probe function, not one probe, because the expected exit is an
// argument given at the call.
const Provider<std::shared_ptr<ProbeRound>> probeRoundProvider{[](const ProviderRef& ref) {
    return std::make_shared<ProbeRound>(ProbeRoundServices{
        .clock = ref.read(clockProvider),
        .core = ref.read(vpnCoreProvider),
        .liveness = ref.read(tunnelProbeProvider),
        .routeProbes = ref.read(routeEchoProbeProvider),
        .pathChecks = ref.read(windowsPathChecksProvider),
    });
}};

}  // namespace vx
