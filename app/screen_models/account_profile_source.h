#pragma once

#include <memory>

#include "app/providers/provider_container.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/profile_source.h"

namespace vx {

class ProfileSecondaryApi;
class ReferralApi;

// The profile screens' calls over the account's profile and referral clients.
class AccountProfileSource final : public ProfileSource {
public:
    AccountProfileSource(std::shared_ptr<ProfileSecondaryApi> profile, std::shared_ptr<ReferralApi> referral);
    static std::shared_ptr<ProfileSource> from(ProviderContainer& container);

    QCoro::Task<Devices> devices(std::optional<std::string> token) override;
    QCoro::Task<History> history(std::optional<std::string> token) override;
    QCoro::Task<std::optional<NotificationPrefs>> notificationPrefs(std::optional<std::string> token) override;
    QCoro::Task<bool> setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs) override;
    QCoro::Task<ReferralStatus> referralStatus(std::optional<std::string> token) override;
    QCoro::Task<ReferralHistory> referralHistory(std::optional<std::string> token) override;

private:
    std::shared_ptr<ProfileSecondaryApi> _profile;
    std::shared_ptr<ReferralApi> _referral;
};

// The cabinet's services over the container: the store, the subscription status, the core's log
// path and the account exit; the clipboard and this computer's description are the window's.
PersonalCabinetServices cabinetServicesFrom(ProviderContainer& container, std::function<void(std::string)> copyText);

}  // namespace vx
