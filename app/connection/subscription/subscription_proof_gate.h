#pragma once

#include <string>

#include <QCoro/QCoroTask>

#include "app/connection/state/vpn_mode.h"

namespace vx {

// What the subscription-based path asks of the data-path proof once its core runs. UI thread only.
class SubscriptionProofGate {
public:
    virtual ~SubscriptionProofGate() = default;

    // Whether traffic is proven to flow through the core just started for `mode`.
    virtual QCoro::Task<bool> proven(VpnMode mode) = 0;
    // The user text for a connect that stayed unproven, asked once its core is stopped.
    virtual QCoro::Task<std::string> unprovenText() = 0;
    // Whether the latest core log shows a native crash (a start that was never confirmed is then
    // counted as a crash rather than a time-out).
    virtual QCoro::Task<bool> nativePanicInLastCoreLog() = 0;
};

}  // namespace vx
