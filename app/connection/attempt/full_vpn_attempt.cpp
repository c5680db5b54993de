#include "app/connection/attempt/full_vpn_attempt.h"

#include <exception>
#include <stdexcept>

namespace vx {

QCoro::Task<> MissingFullVpnAttempt::connect(std::shared_ptr<AttemptPort>, FullVpnAttemptRequest) {
    const auto refusal = std::make_exception_ptr(std::logic_error("no Full VPN attempt is built into this application"));
    if (refusal) std::rethrow_exception(refusal);
    co_return;
}

const Provider<std::shared_ptr<FullVpnAttempt>> fullVpnAttemptProvider{
    [](const ProviderRef&) -> std::shared_ptr<FullVpnAttempt> { return std::make_shared<MissingFullVpnAttempt>(); }};

}  // namespace vx
