#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"
#include "app/connection/state/vpn_state.h"

namespace vx {

class VpnController;

// What the controller hands its Full VPN attempt.
struct FullVpnAttemptRequest {
    std::string chatId;
    // Prints one phase line of the request ("[connect_trace.v1] gaming +12ms <phase>").
    std::function<void(std::string_view phase)> phase;
    // The state before the request when it was a connected gamingFirst tunnel.
    std::optional<VpnState> previousConnected;
};

// The Full VPN attempt that a gamingFirst request runs: fetch the issued configuration, build and
// start it, prove the data path, publish the connected state. It works through the controller's
// shared operations and throws the typed failures the controller classifies (ApiException,
// VpnPermissionDenied, AttemptSuperseded, anything else).
class FullVpnAttempt {
public:
    virtual ~FullVpnAttempt() = default;

    virtual QCoro::Task<> connect(VpnController& controller, FullVpnAttemptRequest request) = 0;
    // Cancels every configuration fetch in flight (rate limits stay), so the running attempt ends
    // as superseded.
    virtual void cancelPending() = 0;
};

// Until the attempt is built in, a connect fails plainly.
class MissingFullVpnAttempt final : public FullVpnAttempt {
public:
    QCoro::Task<> connect(VpnController& controller, FullVpnAttemptRequest request) override;
    void cancelPending() override {}
};

extern const Provider<std::shared_ptr<FullVpnAttempt>> fullVpnAttemptProvider;

}  // namespace vx
