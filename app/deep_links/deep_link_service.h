#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/deep_links/deep_link.h"
#include "app/deep_links/deep_link_hosts.h"
#include "app/foundation/async/subscription.h"
#include "app/providers/provider_container.h"

namespace vx {

// The platform's link delivery: the link the process was started with, once, and every later one.
class DeepLinkSource {
public:
    virtual ~DeepLinkSource() = default;
    virtual QCoro::Task<std::optional<std::string>> initialLink() = 0;
    [[nodiscard]] virtual Subscription listen(std::function<void(std::string)> onLink) = 0;
};

// Changes the connection mode for a confirmed link, after the same account gate and disclosure
// consent as the connect button. The shell installs the real one.
class LinkModePort {
public:
    virtual ~LinkModePort() = default;
    // May a connect go on now (account linked, disclosure accepted)? Asked for every mode but off.
    virtual QCoro::Task<bool> mayConnect() = 0;
    virtual QCoro::Task<> setMode(VpnMode mode) = 0;
};

// A link that changes the account or the mode, waiting for the user to confirm it on screen.
struct PendingLinkAction {
    std::uint64_t id = 0;
    std::variant<AccountLink, ModeLink> action;
    // The link names another account than the stored one (its session will be dropped).
    bool switchesAccount = false;
    bool operator==(const PendingLinkAction&) const = default;
};

// Turns links into actions: intents for the start-up gate, a stored hand-over token, and, after the
// user confirms, account data and mode changes. UI thread only.
class DeepLinkService : public std::enable_shared_from_this<DeepLinkService> {
public:
    DeepLinkService(ProviderContainer& container, std::shared_ptr<DeepLinkSource> source, DeepLinkHosts hosts);
    ~DeepLinkService();
    DeepLinkService(const DeepLinkService&) = delete;
    DeepLinkService& operator=(const DeepLinkService&) = delete;

    // Handles the start link, then listens to later links. Never fails.
    QCoro::Task<> init();
    // Dispatches one link. Never fails: a failure ends that link's handling and is logged.
    QCoro::Task<> handleUri(std::string address);
    // The user accepted the pending action `id`: applies it and answers true; false when it is no
    // longer pending or the connect gate said no. A newer link replaces a pending action.
    QCoro::Task<bool> confirmPending(std::uint64_t id);
    void declinePending(std::uint64_t id);
    void dispose();

    const DeepLinkHosts& hosts() const { return _hosts; }

private:
    QCoro::Task<> _handle(DeepLinkAction action);
    QCoro::Task<> _applyAccount(AccountLink link);
    QCoro::Task<bool> _applyMode(VpnMode mode);
    void _propose(std::variant<AccountLink, ModeLink> action);

    ProviderContainer* _container;
    std::shared_ptr<DeepLinkSource> _source;
    DeepLinkHosts _hosts;
    Subscription _links;
    std::uint64_t _nextPendingId = 1;
};

// The platform's link delivery; the shell installs the real one (none by default: no links).
extern const Provider<std::shared_ptr<DeepLinkSource>> deepLinkSourceProvider;
// The mode changer for links; by default every connect is refused.
extern const Provider<std::shared_ptr<LinkModePort>> linkModePortProvider;
// A text to show about a link that was refused (an account id sign-in would not accept).
extern const StateProvider<std::optional<std::string>> linkNoticeProvider;
// The link waiting for confirmation, none when there is none.
extern const StateProvider<std::optional<PendingLinkAction>> pendingLinkActionProvider;
// The one service, started at its first read.
extern const Provider<std::shared_ptr<DeepLinkService>> deepLinkProvider;

}  // namespace vx
