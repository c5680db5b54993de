#pragma once

#include <QCoro/QCoroTask>

#include "app/connection/probes/tunnel_probe_result.h"
#include "app/foundation/time/clock.h"

namespace vx {

// One way of asking whether traffic flows through the tunnel. `verify` never throws and never
// takes much longer than its budget. Several callers may verify at once.
class TunnelProbe {
public:
    using Duration = Clock::Duration;

    virtual ~TunnelProbe() = default;
    virtual QCoro::Task<TunnelProbeResult> verify(Duration budget) = 0;
};

}  // namespace vx
