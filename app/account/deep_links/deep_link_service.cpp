/*
 * Turns an address into an action and passes the result on through the provider container.
 * handleUri parses the address against the configured hosts and gives the action to _handle, which
 * stores a login intent in loginLinkIntentProvider for its readers. The provider at the end builds
 * the service from the container, the link source and the default hosts.
 */
#include "app/account/deep_links/deep_link_service.h"

namespace vx {

// The container is kept as a plain pointer, so it has to outlive the service.
DeepLinkService::DeepLinkService(ProviderContainer& container, std::shared_ptr<DeepLinkSource> source,
                                 DeepLinkHosts hosts)
    : _container(&container), _source(std::move(source)), _hosts(std::move(hosts)) {}

DeepLinkService::~DeepLinkService() = default;

QCoro::Task<> DeepLinkService::init() { co_return; }

QCoro::Task<> DeepLinkService::handleUri(std::string address) { co_await _handle(parseDeepLink(address, _hosts)); }

QCoro::Task<> DeepLinkService::_handle(DeepLinkAction action) {
    // get_if yields null for another kind of action, which then leaves the provider's value as it
    // was.
    if (auto* login = std::get_if<LoginLinkIntent>(&action)) _container->set(loginLinkIntentProvider, *login);
    co_return;
}

QCoro::Task<> DeepLinkService::_applyAccount(AccountLink link) { co_return; }

QCoro::Task<bool> DeepLinkService::confirmPending(std::uint64_t id) { co_return false; }

void DeepLinkService::declinePending(std::uint64_t id) { (void)_nextPendingId; }

void DeepLinkService::dispose() { _links.cancel(); }

const Provider<std::shared_ptr<DeepLinkSource>> deepLinkSourceProvider{
    [](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return nullptr; }};

const Provider<std::shared_ptr<LinkModePort>> linkModePortProvider{
    [](const ProviderRef&) -> std::shared_ptr<LinkModePort> { return nullptr; }};

const StateProvider<std::optional<PendingLinkAction>> pendingLinkActionProvider{
    [](const ProviderRef&) -> std::optional<PendingLinkAction> { return std::nullopt; }};

const Provider<std::shared_ptr<DeepLinkService>> deepLinkProvider{[](const ProviderRef& ref) {
    return std::make_shared<DeepLinkService>(ref.container(), ref.read(deepLinkSourceProvider), DeepLinkHosts::defaults());
}};

}  // namespace vx
