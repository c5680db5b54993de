#pragma once

#include <memory>

#include "app/connection/probes/path_checks.h"
#include "app/connection/probes/probe_endpoints.h"
#include "app/connection/probes/probe_round.h"
#include "app/connection/probes/tunnel_probe.h"
#include "app/providers/provider_container.h"

namespace vx {

extern const Provider<ProbeEndpoints> probeEndpointsProvider;
// The API's liveness path.
extern const Provider<std::shared_ptr<TunnelProbe>> tunnelProbeProvider;
// Both route-echo servers for an expected exit; one probe per distinct exit, kept.
extern const Provider<RouteProbeFamily> routeEchoProbeProvider;
extern const Provider<std::shared_ptr<PathChecks>> windowsPathChecksProvider;
extern const Provider<std::shared_ptr<ProbeRound>> probeRoundProvider;

}  // namespace vx
