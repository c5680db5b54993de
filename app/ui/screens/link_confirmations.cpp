/*
 * Watches two providers, the link waiting for an answer and the notice of a refused one, and turns
 * them into a dialog and a snack bar. The user's answer goes back to the link service under the
 * link's id. The mode port is overridden too, so that its permission check runs the account gate
 * and then the disclosure. Two cancellation sources bound the work: one for the dialog now shown,
 * one for the life of the whole object.
 */
#include "app/ui/screens/link_confirmations.h"

#include "app/connection/state/app_state.h"
#include "app/deep_links/deep_link_service.h"
#include "app/foundation/async/spawn.h"
#include "app/screen_models/account_gate.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/link_confirmation.h"
#include "app/screen_models/vpn_disclosure.h"
#include "app/settings/storage_providers.h"
#include "app/ui/screens/shell_screen_host.h"

namespace vx::ui {
namespace {

// A mode change by link passes the same account gate and disclosure as the connect button; the
// request itself is the user's, like a tap.
class GatedLinkModePort final : public LinkModePort {
public:
    GatedLinkModePort(ProviderContainer& container, std::shared_ptr<ScreenHost> host, CancellationToken alive)
        : _container(&container), _host(std::move(host)), _alive(std::move(alive)) {}

    QCoro::Task<bool> mayConnect() override {
        // The port may be gone before this coroutine ends, so what is needed after a suspension is
        // copied into locals first; no line after a co_await touches a member.
        ProviderContainer* const container = _container;
        const std::shared_ptr<ScreenHost> host = _host;
        const CancellationToken alive = _alive;
        const std::shared_ptr<ConnectionActions> connection = _connection();
        // Handed to the gate as a condition and read afresh at each call: true when disconnected
        // or in error, false for any other status.
        std::function<bool()> resumeWhile = [connection] {
            const ConnectionStatus now = connection->state().connection;
            return now == ConnectionStatus::disconnected || now == ConnectionStatus::error;
        };
        const std::shared_ptr<ConnectAccountGate> gate = accountGateFor(*container, host, alive);
        const bool linked = co_await gate->ensureLinked(std::move(resumeWhile));
        // The token is checked again because it may have been cancelled while the gate waited;
        // without this the disclosure would be asked for on behalf of a shell that is closing.
        if (!linked || alive.isCancelled()) co_return false;
        const VpnDisclosure::StorageSource storage = [container] { return container->future(userStorageProvider); };
        co_return co_await VpnDisclosure::ensureAccepted(storage, alive, host);
    }

    QCoro::Task<> setMode(VpnMode mode) override {
        // Kept in a local so the actions object lives until the awaited change ends.
        const std::shared_ptr<ConnectionActions> connection = _connection();
        co_await connection->setMode(mode);
    }

private:
    std::shared_ptr<ConnectionActions> _connection() const {
        return connectionActionsOver(_container->controller(vpnProvider).shared_from_this());
    }

    ProviderContainer* _container;
    std::shared_ptr<ScreenHost> _host;
    CancellationToken _alive;
};

bool accountStored(ProviderContainer& container) {
    const AsyncValue<std::shared_ptr<UserStorage>> storage = container.read(userStorageProvider);
    // Null when the settings have no value to give, which counts as no account stored.
    const std::shared_ptr<UserStorage>* store = storage.valueOrNull();
    return store && isValidChatId((*store)->account().chatId());
}

// Asks about one link and passes the answer on. The dialog ends through `withdrawn`, so a false
// result may mean a newer link instead of a "no"; the container is touched again only after both
// tokens are found uncancelled.
QCoro::Task<> askAbout(ProviderContainer* container, QPointer<ShellServices> shell, PendingLinkAction pending,
                       bool stored, CancellationToken withdrawn, CancellationToken alive) {
    const ConfirmDialog dialog = linkConfirmationDialog(pending, stored);
    const bool confirmed = co_await shell->dialogs().confirm(confirmLookOf(dialog), withdrawn);
    // A newer link took the dialog's place; the service already forgot this one.
    if (withdrawn.isCancelled() || alive.isCancelled()) co_return;
    const std::shared_ptr<DeepLinkService> links = container->read(deepLinkProvider);
    if (!confirmed) {
        links->declinePending(pending.id);
        co_return;
    }
    co_await links->confirmPending(pending.id);
}

}  // namespace

LinkConfirmations::LinkConfirmations(ProviderContainer& container, ShellServices& shell,
                                     std::shared_ptr<ShellScreenHost> host)
    : _container(&container), _shell(&shell), _host(std::move(host)) {
    const std::shared_ptr<ScreenHost> gateHost = _host;
    const CancellationToken alive = _alive.token();
    // Nothing here takes the override back, so it captures the host and the token instead of
    // `this`. Once the token is cancelled, mayConnect answers false.
    container.overrideWith(linkModePortProvider, [gateHost, alive](const ProviderRef& ref) -> std::shared_ptr<LinkModePort> {
        return std::make_shared<GatedLinkModePort>(ref.container(), gateHost, alive);
    });
    _pendingWatch = container.listen(pendingLinkActionProvider, [this](const auto&) { _pendingChanged(); });
    _noticeWatch = container.listen(linkNoticeProvider, [this](const auto&) { _noticeChanged(); });
    // A link or a notice may have arrived before the listeners were set, so both are looked at
    // once by hand.
    _pendingChanged();
    _noticeChanged();
}

LinkConfirmations::~LinkConfirmations() {
    // Ends the gate flows and a dialog still open. An askAbout that wakes after this finds its
    // tokens cancelled and leaves the link unanswered.
    _alive.cancel();
    _shown.cancel();
}

void LinkConfirmations::_pendingChanged() {
    const std::optional<PendingLinkAction> pending = _container->read(pendingLinkActionProvider);
    // Hearing of the same link again must not close its dialog. With link 7 shown, another change
    // for 7 stops here, link 8 cancels that dialog and opens its own, and no link at all just
    // closes it. Ids must not be 0, which marks that no dialog is shown.
    if (pending && pending->id == _shownId) return;
    // One dialog at a time: the link shown so far is no longer the one waiting.
    _shown.cancel();
    _shownId = 0;
    if (!pending || !_shell) return;
    // Each dialog gets a source of its own, so the cancel above reaches the earlier dialog and not
    // the new one.
    _shown = CancellationSource();
    _shownId = pending->id;
    spawn(askAbout(_container, _shell, *pending, accountStored(*_container), _shown.token(), _alive.token()),
          "link confirmation");
}

void LinkConfirmations::_noticeChanged() {
    const std::optional<std::string> notice = _container->read(linkNoticeProvider);
    if (!notice) return;
    _host->snack(*notice, ScreenHost::kSnackShown);
    // Cleared after this change has reached every listener, so the same notice shows again.
    ProviderContainer* const container = _container;
    // The posted work holds the container and not `this`, so it does not need this object to be
    // there when it runs.
    container->post([container] { container->set(linkNoticeProvider, std::nullopt); });
}

}  // namespace vx::ui
