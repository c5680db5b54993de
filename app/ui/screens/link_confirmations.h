#pragma once

#include <cstdint>
#include <memory>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/subscription.h"
#include "app/providers/provider_container.h"
#include "app/ui/screens/shell_screen_host.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {

// What links that change the account or the mode meet on screen: the confirmation of the link
// waiting for it (one dialog of the shell at a time; a newer link takes its place), the notice of
// a refused link, and the mode changer links use, which asks the account gate and the VPN
// disclosure first, as the connect button does. Installed before the link service first changes a
// mode; lives as long as the shell. UI thread only.
class LinkConfirmations {
public:
    LinkConfirmations(ProviderContainer& container, ShellServices& shell, std::shared_ptr<ShellScreenHost> host);
    ~LinkConfirmations();
    LinkConfirmations(const LinkConfirmations&) = delete;
    LinkConfirmations& operator=(const LinkConfirmations&) = delete;

private:
    void _pendingChanged();
    void _noticeChanged();

    ProviderContainer* _container;
    QPointer<ShellServices> _shell;
    std::shared_ptr<ShellScreenHost> _host;
    CancellationSource _alive;
    // The dialog shown for `_shownId`; cancelled when that link is no longer the one waiting.
    CancellationSource _shown;
    std::uint64_t _shownId = 0;
    Subscription _pendingWatch;
    Subscription _noticeWatch;
};

}  // namespace vx::ui
