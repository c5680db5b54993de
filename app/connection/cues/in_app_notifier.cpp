/*
 * Builds the connection notices and shows them through the messenger attached to the global key.
 * The connect and disconnect notices first check the user's switch, read from storage each time,
 * so a change applies to the next notice. With no messenger attached, a notice is dropped, not
 * queued.
 */
#include "app/connection/cues/in_app_notifier.h"

#include "app/settings/storage_providers.h"

namespace vx {
namespace {

constexpr std::uint32_t kConnectedGreen = 0x00D66F;
constexpr std::uint32_t kDisconnectedGrey = 0xB8BFD4;
constexpr std::uint32_t kTestCyan = 0x00E0FF;

}  // namespace

bool InAppNotifier::isEnabled(NotificationKind) {
    // The one kind, `vpn`, has its own switch.
    const AsyncValue<std::shared_ptr<UserStorage>> storage = _container.read(userStorageProvider);
    const std::shared_ptr<UserStorage>* opened = storage.valueOrNull();
    // Both the provider's value and the pointer inside it are checked, so storage that is not open
    // counts as switched off.
    return opened && *opened && (*opened)->preferences().notifyVpnEnabled();
}

void InAppNotifier::showVpnConnected(std::int64_t pingMs) {
    if (!isEnabled(NotificationKind::vpn)) {
        return;
    }
    std::string text = "VPN подключён";
    // A ping of 42 gives "VPN подключён • 42 мс"; 0 or a negative value leaves the ping out.
    if (pingMs >= 1) {
        text += " • " + std::to_string(pingMs) + " мс";
    }
    _show({std::move(text), kConnectedGreen, NoticeIcon::lightningBolt});
}

void InAppNotifier::showVpnDisconnected() {
    if (!isEnabled(NotificationKind::vpn)) {
        return;
    }
    _show({"VPN отключён — трафик идёт напрямую.", kDisconnectedGrey, NoticeIcon::power});
}

// Skips the switch, so it appears even when VPN notices are off.
void InAppNotifier::showTest() { _show({"Тестовое уведомление — система работает.", kTestCyan, NoticeIcon::ringingBell}); }

void InAppNotifier::_show(SnackBarNotice notice) {
    const auto messenger = _container.read(scaffoldMessengerKeyProvider)->currentState();
    if (!messenger) {
        return;
    }
    messenger->clearSnackBars();
    messenger->showSnackBar(notice);
}

const Provider<std::shared_ptr<InAppNotifier>> inAppNotifierProvider{
    [](const ProviderRef& ref) { return std::make_shared<InAppNotifier>(ref.container()); }};

}  // namespace vx
