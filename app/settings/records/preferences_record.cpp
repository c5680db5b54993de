#include "app/settings/records/preferences_record.h"

#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

namespace {

std::string str(std::string_view key) { return std::string(key); }

constexpr const SettingSpec& kAutoConnectSpec = settingSpec(kAutoConnectOnStart);
constexpr const SettingSpec& kAutoFallbackSpec = settingSpec(kAutoFallbackEnabled);
constexpr const SettingSpec& kNotifyVpnSpec = settingSpec(kNotifyVpnEnabled);
constexpr const SettingSpec& kNotifyAutoFallbackSpec = settingSpec(kNotifyAutoFallbackEnabled);
constexpr const SettingSpec& kSoundSpec = settingSpec(kSoundEnabled);
constexpr const SettingSpec& kLiteModeSpec = settingSpec(kLiteModeChoice);

}  // namespace

PreferencesRecord::PreferencesRecord(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

std::optional<std::string> PreferencesRecord::lastMode() const { return _store->getString(kLastMode); }
QCoro::Task<> PreferencesRecord::setLastMode(std::string word) {
    return _store->setString(str(kLastMode), std::move(word));
}

bool PreferencesRecord::autoConnectOnStart() const { return records::flagOrDefault(*_store, kAutoConnectSpec); }
QCoro::Task<> PreferencesRecord::setAutoConnectOnStart(bool on) {
    return _store->setBool(str(kAutoConnectOnStart), on);
}

bool PreferencesRecord::autoFallbackEnabled() const { return records::flagOrDefault(*_store, kAutoFallbackSpec); }

bool PreferencesRecord::notifyVpnEnabled() const { return records::flagOrDefault(*_store, kNotifyVpnSpec); }
QCoro::Task<> PreferencesRecord::setNotifyVpnEnabled(bool on) { return _store->setBool(str(kNotifyVpnEnabled), on); }

bool PreferencesRecord::notifyAutoFallbackEnabled() const {
    return records::flagOrDefault(*_store, kNotifyAutoFallbackSpec);
}
QCoro::Task<> PreferencesRecord::setNotifyAutoFallbackEnabled(bool on) {
    return _store->setBool(str(kNotifyAutoFallbackEnabled), on);
}

bool PreferencesRecord::soundEnabled() const { return records::flagOrDefault(*_store, kSoundSpec); }
QCoro::Task<> PreferencesRecord::setSoundEnabled(bool on) { return _store->setBool(str(kSoundEnabled), on); }

// 1 is on, 2 is off, anything else lets the application decide.
LiteModeChoice PreferencesRecord::liteModeChoice() const {
    switch (records::integerOrDefault(*_store, kLiteModeSpec).value_or(0)) {
        case 1:
            return LiteModeChoice::on;
        case 2:
            return LiteModeChoice::off;
        default:
            return LiteModeChoice::automatic;
    }
}

}  // namespace vx
