#include "app/settings/records/access_snapshot_record.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/time/iso_time.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;
using records::textOrNone;
using records::textOrNull;
using records::timeAt;

namespace {
constexpr auto kSnapshotMaxAge = std::chrono::hours(48);
}  // namespace

AccessSnapshotRecord::AccessSnapshotRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                                           AccountRecord account)
    : _store(std::move(store)), _clock(std::move(clock)), _account(std::move(account)) {}

std::optional<Json> AccessSnapshotRecord::snapshot() const {
    const auto snapshot = records::storedObject(*_store, kAccessSnapshot);
    if (!snapshot) return std::nullopt;
    if (textOrNone(memberAt(*snapshot, "account")) != _account.chatId()) return std::nullopt;
    const auto now = _clock->utcNow();
    const auto verifiedAt = timeAt(*snapshot, "verified_at");
    if (!verifiedAt || now - *verifiedAt > kSnapshotMaxAge) return std::nullopt;
    const Json* expires = memberAt(*snapshot, "expires_at");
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
    const Json snapshot = {{"account", textOrNull(_account.chatId())},
                           {"granted", granted},
                           {"expires_at", textOrNull(expiresAt)},
                           {"verified_at", formatIsoUtc(_clock->utcNow())}};
    SettingsBatch batch;
    batch.put(std::string(kAccessSnapshot), canonicalJson(snapshot));
    batch.put(std::string(kAccessGranted), granted);
    return _store->apply(std::move(batch));
}

void AccessSnapshotRecord::forgetIn(SettingsBatch& batch) {
    batch.remove(std::string(kAccessSnapshot));
    batch.remove(std::string(kAccessGranted));
}

}  // namespace vx
