#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/records/lite_mode_choice.h"
#include "app/settings/settings_store.h"

namespace vx {

// The user's switches and the last mode. Absent or of another kind, a switch reads as the
// settings table's default.
class PreferencesRecord {
public:
    explicit PreferencesRecord(std::shared_ptr<SettingsStore> store);

    std::optional<std::string> lastMode() const;
    QCoro::Task<> setLastMode(std::string word);
    bool autoConnectOnStart() const;
    QCoro::Task<> setAutoConnectOnStart(bool on);
    bool autoFallbackEnabled() const;
    bool notifyVpnEnabled() const;
    QCoro::Task<> setNotifyVpnEnabled(bool on);
    bool notifyAutoFallbackEnabled() const;
    QCoro::Task<> setNotifyAutoFallbackEnabled(bool on);
    bool soundEnabled() const;
    QCoro::Task<> setSoundEnabled(bool on);
    LiteModeChoice liteModeChoice() const;

private:
    std::shared_ptr<SettingsStore> _store;
};

}  // namespace vx
