/*
 * Gives typed access to the user's switches, each stored under its own key. A getter asks the
 * store first and falls back to the default in its settings table row, so a default can change in
 * the table without touching this code. Setters write straight to the store and nothing is cached
 * here, so each getter call asks the store again. The last mode is plain text without a table
 * default, and the lite-mode number is turned into an enum on reading.
 */
#include "app/settings/records/preferences_record.h"

#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

namespace {

// These references are bound at compile time, so reading a switch needs no table search at run
// time. The getters need the whole row for its default, while the setters need only the key.
constexpr const SettingRow& kAutoConnectRow = settingRow(kAutoConnectOnStart);
constexpr const SettingRow& kAutoFallbackRow = settingRow(kAutoFallbackEnabled);
constexpr const SettingRow& kNotifyVpnRow = settingRow(kNotifyVpnEnabled);
constexpr const SettingRow& kNotifyAutoFallbackRow = settingRow(kNotifyAutoFallbackEnabled);
constexpr const SettingRow& kSoundRow = settingRow(kSoundEnabled);
constexpr const SettingRow& kLiteModeRow = settingRow(kLiteModeChoice);

}  // namespace

PreferencesRecord::PreferencesRecord(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

// Returns the stored word as it is, or none; no table default is used, so the caller must handle a
// first run.
std::optional<std::string> PreferencesRecord::lastMode() const { return _store->getString(kLastMode); }
QCoro::Task<> PreferencesRecord::setLastMode(std::string word) {
    // The word is stored without a check against known modes, so whoever reads it back must cope
    // with one it does not know.
    return _store->setString(records::keyText(kLastMode), std::move(word));
}

// A stored false is a real answer and wins over a default of true; the default applies only when
// the store returns no flag.
bool PreferencesRecord::autoConnectOnStart() const { return records::flagOrDefault(*_store, kAutoConnectRow); }
QCoro::Task<> PreferencesRecord::setAutoConnectOnStart(bool on) {
    return _store->setBool(records::keyText(kAutoConnectOnStart), on);
}

bool PreferencesRecord::autoFallbackEnabled() const { return records::flagOrDefault(*_store, kAutoFallbackRow); }

bool PreferencesRecord::notifyVpnEnabled() const { return records::flagOrDefault(*_store, kNotifyVpnRow); }
QCoro::Task<> PreferencesRecord::setNotifyVpnEnabled(bool on) { return _store->setBool(records::keyText(kNotifyVpnEnabled), on); }

bool PreferencesRecord::notifyAutoFallbackEnabled() const {
    return records::flagOrDefault(*_store, kNotifyAutoFallbackRow);
}
QCoro::Task<> PreferencesRecord::setNotifyAutoFallbackEnabled(bool on) {
    return _store->setBool(records::keyText(kNotifyAutoFallbackEnabled), on);
}

bool PreferencesRecord::soundEnabled() const { return records::flagOrDefault(*_store, kSoundRow); }
QCoro::Task<> PreferencesRecord::setSoundEnabled(bool on) { return _store->setBool(records::keyText(kSoundEnabled), on); }

// 1 is on, 2 is off, anything else lets the application decide.
LiteModeChoice PreferencesRecord::liteModeChoice() const {
    // With neither a stored number nor a numeric default, 0 stands in and leads to automatic. A
    // stored 3 also ends there, because a stored number wins over the table's default whatever its
    // value.
    switch (records::integerOrDefault(*_store, kLiteModeRow).value_or(0)) {
        case 1:
            return LiteModeChoice::on;
        case 2:
            return LiteModeChoice::off;
        default:
            return LiteModeChoice::automatic;
    }
}

}  // namespace vx
