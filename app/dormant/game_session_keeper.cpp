/*
 * Hands out one shared keeper, created on the first request and reached through instance() or the
 * provider; its stop() completes at once with false.
 */
#include "app/dormant/game_session_keeper.h"

namespace vx {

const std::shared_ptr<GameSessionKeeperBridge>& GameSessionKeeperBridge::instance() {
    static const std::shared_ptr<GameSessionKeeperBridge> kKeeper = std::make_shared<GameSessionKeeperBridge>();
    return kKeeper;
}

QCoro::Task<bool> GameSessionKeeperBridge::stop() { co_return false; }

const Provider<std::shared_ptr<GameSessionKeeperBridge>> gameSessionKeeperBridgeProvider{
    [](const ProviderRef&) { return GameSessionKeeperBridge::instance(); }};

}  // namespace vx
