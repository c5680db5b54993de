/*
 * Refuses each attempt through its task: the unreachable co_return makes this function a
 * coroutine.
 */
#include "app/state/full_vpn_attempt.h"

#include <stdexcept>

namespace vx {

QCoro::Task<> MissingFullVpnAttempt::connect(VpnController&, FullVpnAttemptRequest) {
    throw std::logic_error("no Full VPN attempt is built into this application");
    co_return;
}

}  // namespace vx
