#include "app/connection/attempt/full_vpn_attempt.h"

#include <stdexcept>

namespace vx {

QCoro::Task<> MissingFullVpnAttempt::connect(VpnController&, FullVpnAttemptRequest) {
    throw std::logic_error("no Full VPN attempt is built into this application");
    co_return;
}

const Provider<std::shared_ptr<FullVpnAttempt>> fullVpnAttemptProvider{
    [](const ProviderRef&) -> std::shared_ptr<FullVpnAttempt> { return std::make_shared<MissingFullVpnAttempt>(); }};

}  // namespace vx
