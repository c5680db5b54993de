#include "app/screen_models/home_status_view_model.h"

#include "app/foundation/async/spawn.h"

namespace vx {

HomeStatusViewModel::HomeStatusViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    _vpnSub = _services.connection->listen([this](const VpnState&) { refresh(); });
    if (_services.watchInputs) {
        _inputsSub = _services.watchInputs([this] { refresh(); });
    }
    refresh();
}

void HomeStatusViewModel::refresh() {
    const VpnState& vpn = _services.connection->state();
    const std::shared_ptr<UserStorage> storage = _services.loadedStorage ? _services.loadedStorage() : nullptr;
    const auto subscription = _services.subscription ? _services.subscription()
                                                     : AsyncValue<screen_inputs::SubscriptionStatus>::loading();
    const auto days = _services.remainingDays ? _services.remainingDays()
                                              : AsyncValue<screen_inputs::ActiveTariffRemainingDays>::loading();
    ProfileStatusView profile = profileStatusFor(storage.get(), subscription, vpn);
    std::optional<std::string> daysText =
        subscriptionDaysCardText(vpn.connection == ConnectionStatus::connected, days, *_services.clock);
    std::optional<std::string> expiryText = subscriptionExpiryCardText(days, *_services.clock);
    UpdateBannerView banner = updateBannerFor(_services.updateStatus ? _services.updateStatus() : UpdateStatus::initial());
    if (profile == _profile && daysText == _days && expiryText == _expiry && banner == _banner) {
        return;
    }
    _profile = std::move(profile);
    _days = std::move(daysText);
    _expiry = std::move(expiryText);
    _banner = std::move(banner);
    emit viewChanged();
}

void HomeStatusViewModel::openUpdate() {
    if (_banner.visible && _banner.link) {
        spawn(_services.host->openLink(*_banner.link), "update download link");
    }
}

void HomeStatusViewModel::openCabinet() { _services.host->pushCabinet(); }

}  // namespace vx
