#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"

namespace vx {

// The bridge to the game-session keeper that other platforms run beside the tunnel; there is
// none here, so stopping it does nothing.
class GameSessionKeeperBridge {
public:
    static const std::shared_ptr<GameSessionKeeperBridge>& instance();

    // False: no keeper was running.
    QCoro::Task<bool> stop();
};

extern const Provider<std::shared_ptr<GameSessionKeeperBridge>> gameSessionKeeperBridgeProvider;

}  // namespace vx
