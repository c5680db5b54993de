#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/settings/records/account_record.h"
#include "app/settings/settings_store.h"

namespace vx {

// Whether the stored account had Full VPN access when last checked: a snapshot that counts for
// its own account for 48 hours and until its expiry, and the plain granted flag next to it.
class AccessSnapshotRecord {
public:
    AccessSnapshotRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock, AccountRecord account);

    // {"account", "granted", "expires_at", "verified_at"}; none when absent, another account's,
    // older than 48 h or expired.
    std::optional<Json> snapshot() const;
    bool granted() const;
    // The snapshot and the flag, in one write.
    QCoro::Task<> setGranted(bool granted, std::optional<std::string> expiresAt);

    // Adds the removal of both keys to `batch` (a change of account forgets the snapshot).
    static void forgetIn(SettingsBatch& batch);

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
    AccountRecord _account;
};

}  // namespace vx
