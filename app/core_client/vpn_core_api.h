#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/core_client/pool_group_health.h"
#include "app/core_client/vpn_core_event.h"
#include "app/core_client/vpn_core_event_stream.h"
#include "app/core_client/vpn_core_exception.h"
#include "app/core_client/vpn_core_state.h"
#include "app/tunnel_config/subscription/subscription_config.h"
#include "contract/core_channel.h"

namespace vx {

struct SessionLogAnswer {
    std::optional<std::string> path;
    std::optional<std::string> missing;
};

// The application's one way to the native core. Queries never fail on a channel failure (they
// answer a fixed default) and notes drop theirs, both with a "[task_error.v1]" line; commands
// pass their failures on.
class VpnCoreApi {
public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr Duration kDefaultStartTimeout = contract::core::kStartConfirmLimit;

    virtual ~VpnCoreApi() = default;

    // Completes once the host reports "running". `timeout` bounds the whole start, counted from
    // the moment the start is sent; callers on the connect path pass what is left of the budget.
    virtual QCoro::Task<> start(const SubscriptionConfig& config, Duration timeout = kDefaultStartTimeout) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> stopForRecovery() = 0;
    virtual QCoro::Task<bool> prepare() = 0;
    virtual QCoro::Task<bool> isOurVpnRunning() = 0;
    virtual QCoro::Task<bool> queryVpnState() = 0;
    virtual QCoro::Task<std::string> dnsPolicyState() = 0;
    virtual QCoro::Task<std::optional<std::string>> logPath() = 0;
    // The latest session log as the diagnostics show it: its path, or why the latest start has
    // none (both none before the first start or on a channel failure).
    virtual QCoro::Task<SessionLogAnswer> sessionLog() = 0;
    // The folder Windows is installed in, as the host's shell names it; none when it cannot tell.
    virtual QCoro::Task<std::optional<std::string>> windowsFolder() = 0;
    virtual QCoro::Task<> noteStopCause(std::string cause, std::int64_t actionId) = 0;
    virtual QCoro::Task<> noteHealth(std::string note) = 0;
    virtual QCoro::Task<bool> openVpnSettings() = 0;
    virtual QCoro::Task<std::optional<PoolGroupHealth>> poolGroupHealth(std::string groupTag) = 0;
    virtual QCoro::Task<int> liveTransportCount() = 0;
    // The program paths of the web browsers registered on the machine, as the host reads them;
    // none when the host cannot say.
    virtual QCoro::Task<std::optional<std::vector<std::string>>> registeredBrowsers() = 0;
    virtual VpnCoreEventStream& events() = 0;
};

}  // namespace vx
