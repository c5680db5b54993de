#pragma once

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/settings/settings_store.h"
#include "app/tunnel_config/subscription/subscription_config.h"

namespace vx {

// The subscription-based path's last downloaded configuration, kept with its fetch time in the
// user's local wall time.
class SubscriptionCache {
public:
    SubscriptionCache(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock);

    // None when absent or unreadable (logged, never its content).
    std::optional<SubscriptionConfig> read() const;
    QCoro::Task<> write(const SubscriptionConfig& config);
    QCoro::Task<> clear();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
