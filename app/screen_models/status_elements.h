#pragma once

#include <optional>
#include <string>

#include "app/account/update_status.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/time/clock.h"
#include "app/providers/async_value.h"
#include "app/screen_models/access_inputs.h"
#include "app/settings/user_storage.h"

namespace vx {

enum class ProfileStatus { active, inactive };

// The label, followed by " · VPN подключён" while the VPN is up.
std::string profileStatusLabel(const std::string& label, bool vpnUp);

// The account status button in the home screen's app bar.
struct ProfileStatusView {
    ProfileStatus status = ProfileStatus::inactive;
    std::string label;        // also its tool tip and accessibility label
    std::string glyphColour;  // "amber", "green" or "crimson"
    bool vpnBadge = false;
    bool operator==(const ProfileStatusView&) const = default;
};

// `storage` is null while the settings load.
ProfileStatusView profileStatusFor(const UserStorage* storage,
                                   const AsyncValue<screen_inputs::SubscriptionStatus>& subscription,
                                   const VpnState& vpn);

// The days card's line ("Full VPN · осталось 3 дня"); none hides the card.
std::optional<std::string> subscriptionDaysCardText(bool show,
                                                    const AsyncValue<screen_inputs::ActiveTariffRemainingDays>& days,
                                                    const Clock& clock);
// The expiry card's line; none hides it, and it never names a date that has passed.
std::optional<std::string> subscriptionExpiryCardText(const AsyncValue<screen_inputs::ActiveTariffRemainingDays>& days,
                                                      const Clock& clock);

// The update banner; this platform offers only its own download, and only over https.
struct UpdateBannerView {
    bool visible = false;
    std::string latestLine;   // "Доступна новая версия 2.1.0"
    std::string currentLine;  // "Сейчас: 2.0.0"
    std::optional<std::string> link;
    bool operator==(const UpdateBannerView&) const = default;
};
UpdateBannerView updateBannerFor(const UpdateStatus& status);

// The blocking screen for a version that is no longer supported.
struct UpdateRequiredView {
    bool visible = false;
    std::string title;
    std::string text;
    std::optional<std::string> changelog;
    std::optional<std::string> link;
    bool operator==(const UpdateRequiredView&) const = default;
};
UpdateRequiredView updateRequiredFor(const UpdateStatus& status);

}  // namespace vx
