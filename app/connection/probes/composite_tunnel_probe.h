#pragma once

#include <memory>

#include "app/connection/probes/tunnel_probe.h"

namespace vx {

// The route check first, with its share of the budget; the liveness check with the rest only
// when the route check did not decide. Route not verified but liveness answered is a failure
// that says verification was unavailable.
class CompositeTunnelProbe final : public TunnelProbe {
public:
    CompositeTunnelProbe(std::shared_ptr<TunnelProbe> route, std::shared_ptr<TunnelProbe> liveness,
                         double routeShare = 0.45);

    QCoro::Task<TunnelProbeResult> verify(Duration budget) override;

private:
    std::shared_ptr<TunnelProbe> _route;
    std::shared_ptr<TunnelProbe> _liveness;
    double _routeShare;
};

}  // namespace vx
