#include "app/settings/records/account_record.h"

#include "app/settings/records/access_snapshot_record.h"
#include "app/settings/records/stale_records.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

namespace {
constexpr const SettingRow& kVerifiedRow = settingRow(kAccountVerified);
}  // namespace

AccountRecord::AccountRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<SessionBearer> bearer,
                             std::shared_ptr<Clock> clock)
    : _store(std::move(store)), _bearer(std::move(bearer)), _clock(std::move(clock)) {}

void AccountRecord::_forgetOldAccountIn(SettingsBatch& batch, std::string_view newId) const {
    if (_bearer) _bearer->invalidateRequests();
    AccessSnapshotRecord::forgetIn(batch);
    if (_clock) {
        for (std::string& key : staleRecordKeys(_store, _clock, newId)) batch.remove(std::move(key));
    }
}

std::optional<std::string> AccountRecord::chatId() const { return _store->getString(kChatId); }

QCoro::Task<> AccountRecord::setChatId(std::string id) {
    SettingsBatch batch;
    if (_store->getString(kChatId) != id) _forgetOldAccountIn(batch, id);
    batch.put(records::keyText(kChatId), std::move(id));
    return _store->apply(std::move(batch));
}

QCoro::Task<> AccountRecord::storeSignIn(std::string id, std::optional<std::string> token) {
    SettingsBatch batch;
    if (_store->getString(kChatId) != id) _forgetOldAccountIn(batch, id);
    batch.put(records::keyText(kChatId), std::move(id));
    batch.put(records::keyText(kAccountVerified), true);
    if (token && !token->empty()) {
        batch.put(records::keyText(kSessionToken), std::move(*token));
    } else {
        batch.remove(records::keyText(kSessionToken));
    }
    return _store->apply(std::move(batch));
}

QCoro::Task<> AccountRecord::storeHandOver(std::string id, std::optional<std::int64_t> tgId,
                                           std::optional<std::string> handoffToken) {
    SettingsBatch batch;
    if (_store->getString(kChatId) != id) {
        _forgetOldAccountIn(batch, id);
        batch.remove(records::keyText(kSessionToken));
        batch.remove(records::keyText(kAccountVerified));
    }
    batch.put(records::keyText(kChatId), std::move(id));
    batch.put(records::keyText(kOnboardingDone), true);
    if (tgId) batch.put(records::keyText(kTgId), *tgId);
    if (handoffToken) batch.put(records::keyText(kHandoffToken), std::move(*handoffToken));
    return _store->apply(std::move(batch));
}

std::optional<std::string> AccountRecord::sessionToken() const {
    auto token = _store->getString(kSessionToken);
    if (token && token->empty()) return std::nullopt;
    return token;
}

QCoro::Task<> AccountRecord::setSessionToken(std::string token) {
    return _store->setString(records::keyText(kSessionToken), std::move(token));
}
QCoro::Task<> AccountRecord::clearSessionToken() { return _store->remove(records::keyText(kSessionToken)); }

bool AccountRecord::verified() const { return records::flagOrDefault(*_store, kVerifiedRow); }
QCoro::Task<> AccountRecord::markVerified() { return _store->setBool(records::keyText(kAccountVerified), true); }

std::optional<std::int64_t> AccountRecord::tgId() const { return _store->getInt(kTgId); }
QCoro::Task<> AccountRecord::setTgId(std::int64_t id) { return _store->setInt(records::keyText(kTgId), id); }

QCoro::Task<> AccountRecord::setHandoffToken(std::string token) {
    return _store->setString(records::keyText(kHandoffToken), std::move(token));
}
QCoro::Task<> AccountRecord::clearHandoffToken() { return _store->remove(records::keyText(kHandoffToken)); }

}  // namespace vx
