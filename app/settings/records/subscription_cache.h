#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

    // The copy fetched for this account under this mode label; none for any other (a copy of
    // another account is never started, nor one kept without its account).
    std::optional<SubscriptionConfig> readFor(std::string_view accountId, std::string_view mode) const;
    // Keeps the copy with the account it was fetched for.
    QCoro::Task<> writeFor(const SubscriptionConfig& config, std::string accountId);
    QCoro::Task<> clear();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
