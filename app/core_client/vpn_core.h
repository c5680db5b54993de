#pragma once

#include <memory>

#include "app/core_client/vpn_core_api.h"
#include "app/providers/app_messenger_provider.h"
#include "app/tunnel_config/core_config_addresses.h"
#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"
#include "app/foundation/time/clock.h"
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace vx {

// The core client over the host's two channels (contract/core_channel.h, events_channel.h).
// Replies and events must arrive on the thread that uses it (the UI thread). The messenger and the
// clock must outlive it.
class VpnCore final : public VpnCoreApi {
public:
    VpnCore(engine::BinaryMessenger& messenger, std::shared_ptr<Clock> clock, CoreConfigAddresses addresses = {});

    QCoro::Task<> start(const SubscriptionConfig& config, Duration timeout = kDefaultStartTimeout) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> stopForRecovery() override;
    QCoro::Task<bool> prepare() override;
    QCoro::Task<bool> isOurVpnRunning() override;
    QCoro::Task<bool> queryVpnState() override;
    QCoro::Task<std::string> dnsPolicyState() override;
    QCoro::Task<std::optional<std::string>> logPath() override;
    QCoro::Task<SessionLogAnswer> sessionLog() override;
    QCoro::Task<std::optional<std::string>> windowsFolder() override;
    QCoro::Task<> noteStopCause(std::string cause, std::int64_t actionId) override;
    QCoro::Task<> noteHealth(std::string note) override;
    QCoro::Task<bool> openVpnSettings() override;
    QCoro::Task<std::optional<PoolGroupHealth>> poolGroupHealth(std::string groupTag) override;
    QCoro::Task<int> liveTransportCount() override;
    QCoro::Task<std::optional<std::vector<std::string>>> registeredBrowsers() override;
    VpnCoreEventStream& events() override { return *_broadcast; }

    // One delivered value as an event: a value that is no map is {error, "malformed event"}.
    static VpnCoreEvent _parseEvent(const engine::Value& value);

private:
    void _listenToHost();
    // The reply's value, or none when the host has no handler or answered with an error.
    QCoro::Task<std::optional<engine::Value>> _query(std::string method, engine::Value arguments = {});

    engine::MethodChannel _methods;
    engine::EventChannel _hostEvents;
    std::shared_ptr<Clock> _clock;
    CoreConfigAddresses _addresses;
    std::shared_ptr<VpnCoreEventStream> _broadcast;
};

// The process's one core client.
extern const Provider<std::shared_ptr<VpnCoreApi>> vpnCoreProvider;

}  // namespace vx
