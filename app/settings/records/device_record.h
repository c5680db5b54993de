#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/settings_store.h"

namespace vx {

// What belongs to this installation whoever signs in: its id, the onboarding and the VPN
// disclosure once done, the game player's tag.
class DeviceRecord {
public:
    explicit DeviceRecord(std::shared_ptr<SettingsStore> store);

    // None until ensureInstallId made one.
    std::optional<std::string> installId() const;
    // The stored id, or a new one ("vx-" and 32 hex digits from secure random bytes), stored first.
    QCoro::Task<std::string> ensureInstallId();

    bool onboardingDone() const;
    QCoro::Task<> markOnboardingDone();
    bool vpnDisclosureAccepted() const;
    QCoro::Task<> markVpnDisclosureAccepted();
    std::optional<std::string> playerTag() const;
    QCoro::Task<> setPlayerTag(std::string tag);

private:
    std::shared_ptr<SettingsStore> _store;
};

}  // namespace vx
