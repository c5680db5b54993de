/*
 * Reads and writes the settings that belong to the installation, not to an account, straight
 * through the store. Only the installation id takes more: ensureInstallId makes it on first need
 * and afterwards returns the stored one.
 */
#include "app/settings/records/device_record.h"

#include <openssl/rand.h>

#include "app/foundation/async/state_error.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

namespace {

constexpr const SettingRow& kOnboardingRow = settingRow(kOnboardingDone);
constexpr const SettingRow& kDisclosureRow = settingRow(kVpnDisclosureAccepted);

// Each byte gives two digits, high half first: 0xAF becomes "af", so 16 bytes make 32 digits after
// the prefix. Without random bytes it throws, as a guessable or repeated id must not be stored.
std::string newInstallId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw StateError("no secure random bytes for the installation id");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "vx-";
    for (unsigned char b : bytes) {
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace

DeviceRecord::DeviceRecord(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

std::optional<std::string> DeviceRecord::installId() const {
    auto stored = _store->getString(kInstallId);
    // An empty id counts as absent, so ensureInstallId replaces it.
    if (stored && stored->empty()) return std::nullopt;
    return stored;
}

QCoro::Task<std::string> DeviceRecord::ensureInstallId() {
    // The coroutine's own reference keeps the store alive across the wait, even if this record is
    // destroyed meanwhile.
    const std::shared_ptr<SettingsStore> store = _store;
    if (auto stored = installId()) co_return *stored;
    const std::string id = newInstallId();
    // A failed write leaves by exception, so no caller receives an id that was not stored.
    co_await store->setString(records::keyText(kInstallId), id);
    co_return id;
}

bool DeviceRecord::onboardingDone() const { return records::flagOrDefault(*_store, kOnboardingRow); }
QCoro::Task<> DeviceRecord::markOnboardingDone() { return _store->setBool(records::keyText(kOnboardingDone), true); }

bool DeviceRecord::vpnDisclosureAccepted() const { return records::flagOrDefault(*_store, kDisclosureRow); }
QCoro::Task<> DeviceRecord::markVpnDisclosureAccepted() { return _store->setBool(records::keyText(kVpnDisclosureAccepted), true); }

std::optional<std::string> DeviceRecord::playerTag() const { return _store->getString(kPlayerTag); }
QCoro::Task<> DeviceRecord::setPlayerTag(std::string tag) { return _store->setString(records::keyText(kPlayerTag), std::move(tag)); }

}  // namespace vx
