/*
 * Reads and writes three independent JSON texts in the settings store, each under its own key. The
 * texts pass through unparsed, so encoding, decoding and checking the content fall to the callers.
 */
#include "app/settings/records/vpn_exceptions_records.h"

#include "app/settings/settings_table.h"

namespace vx {

using namespace storage_keys;

VpnExceptionsRecords::VpnExceptionsRecords(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

std::optional<std::string> VpnExceptionsRecords::listJson() const { return _store->getString(kVpnExceptions); }
QCoro::Task<> VpnExceptionsRecords::setListJson(std::string text) {
    // The store wants an owned key, hence the copy of the constant. The returned task throws when
    // the back end does not keep the text.
    return _store->setString(std::string(kVpnExceptions), std::move(text));
}
std::optional<std::string> VpnExceptionsRecords::eligibilityJson() const {
    return _store->getString(kVpnExceptionsEligibility);
}
QCoro::Task<> VpnExceptionsRecords::setEligibilityJson(std::string text) {
    return _store->setString(std::string(kVpnExceptionsEligibility), std::move(text));
}
std::optional<std::string> VpnExceptionsRecords::startedJson() const {
    return _store->getString(kVpnExceptionsStarted);
}
QCoro::Task<> VpnExceptionsRecords::setStartedJson(std::string text) {
    return _store->setString(std::string(kVpnExceptionsStarted), std::move(text));
}

}  // namespace vx
