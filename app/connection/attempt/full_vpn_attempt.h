#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/attempt_port.h"
#include "app/connection/state/vpn_state.h"
#include "app/providers/provider_container.h"

namespace vx {

// What the controller hands its Full VPN attempt.
struct FullVpnAttemptRequest {
    std::string chatId;
    // The state before the request when it was a connected gamingFirst tunnel.
    std::optional<VpnState> previousConnected;
    // The request's id, as its action lines show it ("a=3").
    std::int64_t attemptId = 0;
    // Ask the port whether this is still current (AttemptPort::isCurrent).
    std::int64_t generation = 0;
    // The server location to connect to; none for the default route.
    std::optional<std::string> locationId;
    // The location choice's generation when the request resolved its target: a newer choice
    // makes the attempt obsolete. None: the generation when the attempt starts.
    std::optional<std::int64_t> locationGeneration;
};

// The Full VPN attempt that a gamingFirst request runs: fetch the issued configuration, build and
// start it, prove the data path, publish the connected state. It works only through its port and
// throws the typed failures the controller classifies (ApiException, VpnPermissionDenied,
// AttemptSuperseded, anything else). The controller itself stores the last mode and plays the
// connect cue once the attempt has published the connected state.
class FullVpnAttempt {
public:
    virtual ~FullVpnAttempt() = default;

    // Connects to `request.locationId` (the default route when none). The port is shared so that
    // it outlives every wait of the attempt. Besides the failures above it throws LocationRefused
    // when the backend refused the location.
    virtual QCoro::Task<> connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) = 0;
    // Cancels every configuration fetch in flight (rate limits stay), so the running attempt ends
    // as superseded.
    virtual void cancelPending() = 0;
};

// Until the attempt is built in, a connect fails plainly.
class MissingFullVpnAttempt final : public FullVpnAttempt {
public:
    QCoro::Task<> connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) override;
    void cancelPending() override {}
};

extern const Provider<std::shared_ptr<FullVpnAttempt>> fullVpnAttemptProvider;

}  // namespace vx
