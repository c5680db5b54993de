/*
 * Stores the last access answer as a JSON text and a separate boolean, and decides at each read
 * whether the text still counts. setGranted first asks holds whether the store already says the
 * same, and otherwise puts both keys in one batch. snapshot checks owner, age and expiry against
 * the clock; granted builds on it and does not consult the separate boolean. The object caches
 * nothing, so a change in the store or in the signed-in account shows at the next call.
 */
#include "app/settings/records/access_snapshot_record.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/saturating_time.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;
using records::textOrNone;
using records::textOrNull;
using records::timeAt;

namespace {
constexpr auto kSnapshotMaxAge = std::chrono::hours(48);
// An answer that repeats the stored one refreshes its check time only this often: often enough
// that the snapshot outlives a gap in the answers, seldom enough that re-asks cost no writes.
constexpr auto kSnapshotRefreshAfter = std::chrono::hours(24);

// True when the store already says this, checked within the last day.
bool holds(const SettingsStore& store, const Clock& clock, const AccountRecord& account, bool granted,
           const std::optional<std::string>& expiresAt) {
    // Flag and snapshot are both compared: if either one differs, both are written again and agree
    // afterwards.
    if (store.getBool(kAccessGranted) != granted) return false;
    const auto stored = records::storedObject(store, kAccessSnapshot);
    if (!stored) return false;
    if (textOrNone(memberAt(*stored, "account")) != account.chatId()) return false;
    const Json* storedGranted = memberAt(*stored, "granted");
    if (!storedGranted || strictBool(*storedGranted) != granted) return false;
    // Compared as text, so the same instant written in another form counts as a new answer and is
    // stored.
    if (textOrNone(memberAt(*stored, "expires_at")) != expiresAt) return false;
    const auto verifiedAt = timeAt(*stored, "verified_at");
    const auto now = clock.utcNow();
    // With a check at 10:00 on Monday, the same answer at 09:00 on Tuesday writes nothing, and at
    // 11:00 it renews the time. A check time ahead of the clock does not count as fresh and is
    // replaced.
    return verifiedAt && *verifiedAt <= now &&
           *verifiedAt >= saturatingLater(now, -std::chrono::system_clock::duration(kSnapshotRefreshAfter));
}

}  // namespace

AccessSnapshotRecord::AccessSnapshotRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                                           AccountRecord account)
    : _store(std::move(store)), _clock(std::move(clock)), _account(std::move(account)) {}

std::optional<Json> AccessSnapshotRecord::snapshot() const {
    const auto snapshot = records::storedObject(*_store, kAccessSnapshot);
    if (!snapshot) return std::nullopt;
    // chatId() is none while the account is being left, so a snapshot that names it stops counting
    // before its keys are removed.
    if (textOrNone(memberAt(*snapshot, "account")) != _account.chatId()) return std::nullopt;
    const auto now = _clock->utcNow();
    const auto verifiedAt = timeAt(*snapshot, "verified_at");
    if (!verifiedAt || *verifiedAt < saturatingLater(now, -std::chrono::system_clock::duration(kSnapshotMaxAge))) {
        return std::nullopt;
    }
    const Json* expires = memberAt(*snapshot, "expires_at");
    // A missing or null expiry leaves only the age limit. One that is there but gives no time
    // rejects the snapshot, as does an expiry equal to the present moment.
    if (expires && !expires->is_null()) {
        const auto expiresAt = timeAt(*snapshot, "expires_at");
        if (!expiresAt || *expiresAt <= now) return std::nullopt;
    }
    return snapshot;
}

bool AccessSnapshotRecord::granted() const {
    const auto current = snapshot();
    const Json* granted = current ? memberAt(*current, "granted") : nullptr;
    return granted && strictBool(*granted) == true;
}

QCoro::Task<> AccessSnapshotRecord::setGranted(bool granted, std::optional<std::string> expiresAt) {
    if (holds(*_store, *_clock, _account, granted, expiresAt)) co_return;
    const Json snapshot = {{"account", textOrNull(_account.chatId())},
                           {"granted", granted},
                           {"expires_at", textOrNull(expiresAt)},
                           {"verified_at", formatIsoUtc(_clock->utcNow())}};
    SettingsBatch batch;
    batch.put(std::string(kAccessSnapshot), canonicalJson(snapshot));
    batch.put(std::string(kAccessGranted), granted);
    co_await _store->apply(std::move(batch));
}

void AccessSnapshotRecord::forgetIn(SettingsBatch& batch) {
    batch.remove(std::string(kAccessSnapshot));
    batch.remove(std::string(kAccessGranted));
}

}  // namespace vx
