#pragma once

#include <cstdint>
#include <memory>

#include "app/connection/cues/snack_bar_messenger.h"
#include "app/providers/provider_container.h"

namespace vx {

enum class NotificationKind { vpn };

// The connection's notices. Each replaces the one showing; the connect and disconnect notices
// appear only while the user's VPN-notice switch is on (off while the settings store is not open).
class InAppNotifier {
public:
    explicit InAppNotifier(ProviderContainer& container) : _container(container) {}

    void showVpnConnected(std::int64_t pingMs);
    void showVpnDisconnected();
    void showTest();
    bool isEnabled(NotificationKind kind);

private:
    void _show(SnackBarNotice notice);

    ProviderContainer& _container;
};

extern const Provider<std::shared_ptr<InAppNotifier>> inAppNotifierProvider;

}  // namespace vx
