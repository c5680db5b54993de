/*
 * Keeps the account's keys in the settings store and decides at each read whether they count.
 * While the leaving flag is set, chatId, sessionToken, verified and tgId answer as if nothing were
 * stored; sessionTokenToEnd looks past the flag. setChatId, storeSignIn and storeHandOver each
 * fill one batch, first with the removals a change of account needs, then with the new values, and
 * apply it once. Requests of the old account are invalidated while the batch is being built,
 * before the store is written.
 */
#include "app/settings/records/account_record.h"

#include "app/settings/records/access_snapshot_record.h"
#include "app/settings/records/stale_records.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

namespace {
constexpr const SettingRow& kVerifiedRow = settingRow(kAccountVerified);
constexpr const SettingRow& kLeavingRow = settingRow(kAccountLeaving);
}  // namespace

std::optional<std::string> signedInAccountId(const SettingsStore& store) {
    if (records::flagOrDefault(store, kLeavingRow)) return std::nullopt;
    return store.getString(kChatId);
}

AccountRecord::AccountRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<SessionBearer> bearer,
                             std::shared_ptr<Clock> clock)
    : _store(std::move(store)), _bearer(std::move(bearer)), _clock(std::move(clock)) {}

// The invalidation takes effect at once, even if the write then fails; the removals wait for the
// caller to apply the batch. Both bearer and clock may be null: without a clock the stale records
// stay.
void AccountRecord::_forgetOldAccountIn(SettingsBatch& batch, std::string_view newId) const {
    if (_bearer) _bearer->invalidateRequests();
    AccessSnapshotRecord::forgetIn(batch);
    if (_clock) {
        for (std::string& key : staleRecordKeys(_store, _clock, newId)) batch.remove(std::move(key));
    }
}

void AccountRecord::_leaveStoredAccountIn(SettingsBatch& batch, std::string_view newId) const {
    // With "7" stored and being left, a new sign-in as "7" still clears everything the logout
    // reset names. Without the flag, the same id would remove nothing.
    if (leaving()) {
        // The account left before keeps nothing, not even under the same id.
        for (std::string& key : settingsResetBatch(SettingsReset::logout, _store->getKeys()).keys()) {
            batch.remove(std::move(key));
        }
        _forgetOldAccountIn(batch, newId);
    } else if (_store->getString(kChatId) != newId) {
        // Also reached when no id is stored, since an absent id differs from every new one: a
        // first sign-in clears leftovers too.
        _forgetOldAccountIn(batch, newId);
    }
}

std::optional<std::string> AccountRecord::chatId() const { return signedInAccountId(*_store); }

QCoro::Task<> AccountRecord::setChatId(std::string id) {
    SettingsBatch batch;
    // Must come before the put: it reads `id`, which the put moves from, and its removals may name
    // keys that are given new values afterwards.
    _leaveStoredAccountIn(batch, id);
    batch.put(records::keyText(kChatId), std::move(id));
    return _store->apply(std::move(batch));
}

QCoro::Task<> AccountRecord::storeSignIn(std::string id, std::optional<std::string> token) {
    SettingsBatch batch;
    _leaveStoredAccountIn(batch, id);
    batch.put(records::keyText(kChatId), std::move(id));
    batch.put(records::keyText(kAccountVerified), true);
    if (token && !token->empty()) {
        batch.put(records::keyText(kSessionToken), std::move(*token));
    } else {
        // The same id signing in again removes nothing above, so without this its earlier token
        // would remain beside the new sign-in.
        batch.remove(records::keyText(kSessionToken));
    }
    return _store->apply(std::move(batch));
}

QCoro::Task<> AccountRecord::storeHandOver(std::string id, std::optional<std::int64_t> tgId,
                                           std::optional<std::string> handoffToken) {
    SettingsBatch batch;
    // Handing over to the id already stored keeps its session token and verified flag, unless that
    // account is being left; then they go as for a different id.
    if (leaving() || _store->getString(kChatId) != id) {
        _leaveStoredAccountIn(batch, id);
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
    if (leaving()) return std::nullopt;
    return sessionTokenToEnd();
}

std::optional<std::string> AccountRecord::sessionTokenToEnd() const {
    auto token = _store->getString(kSessionToken);
    // An empty token would otherwise look like a session to end.
    if (token && token->empty()) return std::nullopt;
    return token;
}

QCoro::Task<> AccountRecord::setSessionToken(std::string token) {
    return _store->setString(records::keyText(kSessionToken), std::move(token));
}
QCoro::Task<> AccountRecord::clearSessionToken() { return _store->remove(records::keyText(kSessionToken)); }

bool AccountRecord::verified() const { return !leaving() && records::flagOrDefault(*_store, kVerifiedRow); }
QCoro::Task<> AccountRecord::markVerified() { return _store->setBool(records::keyText(kAccountVerified), true); }

std::optional<std::int64_t> AccountRecord::tgId() const {
    if (leaving()) return std::nullopt;
    return _store->getInt(kTgId);
}
QCoro::Task<> AccountRecord::setTgId(std::int64_t id) { return _store->setInt(records::keyText(kTgId), id); }

bool AccountRecord::leaving() const { return records::flagOrDefault(*_store, kLeavingRow); }
QCoro::Task<> AccountRecord::markLeaving() {
    // The account reads as none from now on: what was started for it is dropped, as at any change.
    if (_bearer) _bearer->invalidateRequests();
    return _store->setBool(records::keyText(kAccountLeaving), true);
}

QCoro::Task<> AccountRecord::setHandoffToken(std::string token) {
    return _store->setString(records::keyText(kHandoffToken), std::move(token));
}
QCoro::Task<> AccountRecord::clearHandoffToken() { return _store->remove(records::keyText(kHandoffToken)); }

}  // namespace vx
