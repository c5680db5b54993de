/*
 * Gathers the connection state, settings, subscription and update status into the home screen's
 * small status elements. Changes of the connection or the other inputs, and the tariff text timer,
 * all lead to refresh(), which works out the whole view again and signals only when something
 * differs. The open methods act on the view stored by the last refresh.
 */
#include "app/screen_models/home_status_view_model.h"

#include "app/foundation/async/spawn.h"
#include "app/screen_models/refused_link.h"

namespace vx {

// The parameter is moved from, so the clock is taken from the member `_services`, which is
// declared, and so initialized, before the timer.
HomeStatusViewModel::HomeStatusViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _tariffTexts(_services.clock) {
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
                                                     : AsyncValue<SubscriptionStatus>::loading();
    const auto days = _services.remainingDays ? _services.remainingDays()
                                              : AsyncValue<ActiveTariffRemainingDays>::loading();
    ProfileStatusView profile = profileStatusFor(storage.get(), subscription, vpn);
    std::optional<std::string> daysText =
        subscriptionDaysCardText(vpn.connection == ConnectionStatus::connected, days, *_services.clock);
    std::optional<std::string> expiryText = subscriptionExpiryCardText(days, *_services.clock);
    const ActiveTariffRemainingDays* tariff = days.valueOrNull();
    // Set before the early return below, so the timer follows the current expiry even when no text
    // has changed. An unknown tariff passes no time.
    _tariffTexts.follow(tariff && tariff->known ? tariff->expiresAt : std::nullopt, [this] { refresh(); });
    const UpdateStatus update = _services.updateStatus ? _services.updateStatus() : UpdateStatus::initial();
    UpdateBannerView banner = updateBannerFor(update);
    UpdateRequiredView required = updateRequiredFor(update);
    // Inputs may call back with nothing new to show; returning here spares the screen a needless
    // update.
    if (profile == _profile && daysText == _days && expiryText == _expiry && banner == _banner && required == _required) {
        return;
    }
    _profile = std::move(profile);
    _days = std::move(daysText);
    _expiry = std::move(expiryText);
    _banner = std::move(banner);
    _required = std::move(required);
    emit viewChanged();
}

void HomeStatusViewModel::openUpdate() {
    // Both are checked again here because a call can arrive when the banner is hidden or has no
    // link; it then does nothing.
    if (_banner.visible && _banner.link) {
        spawn(openLinkOrSayRefused(_services.host, *_banner.link, kDownloadRefused), "update download link");
    }
}

void HomeStatusViewModel::openRequiredUpdate() {
    if (_required.visible && _required.link) {
        spawn(openLinkOrSayRefused(_services.host, *_required.link, kDownloadRefused), "required update download link");
    }
}

void HomeStatusViewModel::openCabinet() { spawn(_services.host->pushCabinet(), "open cabinet"); }

}  // namespace vx
