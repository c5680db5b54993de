/*
 * Reads the stored acceptance, asks through the host only if there is none, and stores a yes
 * before reporting it.
 */
#include "app/screen_models/vpn_disclosure.h"

namespace vx {

QCoro::Task<bool> VpnDisclosure::ensureAccepted(StorageSource storage, CancellationToken alive, std::shared_ptr<ScreenHost> host,
                                                QLocale locale) {
    const std::shared_ptr<UserStorage> settings = co_await storage();
    // Comes before the cancellation check, so an earlier acceptance counts even for a closed
    // screen.
    if (settings->device().vpnDisclosureAccepted()) {
        co_return true;
    }
    if (alive.isCancelled()) {
        co_return false;
    }
    const bool accepted = co_await host->showDisclosure(vpnDisclosureTextsFor(locale));
    if (!accepted) {
        co_return false;
    }
    co_await settings->device().markVpnDisclosureAccepted();
    co_return true;
}

}  // namespace vx
