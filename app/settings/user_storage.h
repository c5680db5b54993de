#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/settings/records/access_snapshot_record.h"
#include "app/settings/records/account_record.h"
#include "app/settings/records/device_record.h"
#include "app/settings/records/entitlement_cache.h"
#include "app/settings/records/failure_counters.h"
#include "app/settings/records/full_vpn_issue_cache.h"
#include "app/settings/records/last_good_entry_record.h"
#include "app/settings/records/lite_mode_choice.h"
#include "app/settings/records/preferences_record.h"
#include "app/settings/records/subscription_cache.h"
#include "app/settings/records/vpn_exceptions_records.h"
#include "app/settings/session_bearer.h"
#include "app/settings/settings_store.h"
#include "app/settings/settings_table.h"

namespace vx {

// A stored account id is usable: trimmed, not empty, not "0", not "null" in any case, and only
// the ASCII digits 0 to 9.
bool isValidChatId(std::optional<std::string_view> chatId);

// Typed access to everything kept between runs, one small record per concern, each owning its
// keys (listed with their defaults and resets in settings_table.h):
//   storage.account().chatId()   storage.preferences().soundEnabled()   storage.fullVpnIssues()...
// A record is a view over the store, cheap to make; reads answer from the store's memory and never
// write; every change is one write of the back end, complete once stored, failing with its
// failure and then taken back whole.
class UserStorage {
public:
    UserStorage(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                std::shared_ptr<SessionBearer> bearer = SessionBearer::instance());

    SettingsStore& store() const { return *_store; }

    AccountRecord account() const { return AccountRecord(_store, _bearer, _clock); }
    DeviceRecord device() const { return DeviceRecord(_store); }
    PreferencesRecord preferences() const { return PreferencesRecord(_store); }
    AccessSnapshotRecord access() const { return AccessSnapshotRecord(_store, _clock, account()); }
    FullVpnIssueCache fullVpnIssues() const { return FullVpnIssueCache(_store, _clock); }
    LastGoodEntryRecord lastGoodEntry() const { return LastGoodEntryRecord(_store, _clock); }
    SubscriptionCache subscription() const { return SubscriptionCache(_store, _clock); }
    FailureCounters failures() const { return FailureCounters(_store); }
    VpnExceptionsRecords vpnExceptions() const { return VpnExceptionsRecords(_store); }
    EntitlementCache entitlement() const { return EntitlementCache(_store); }

    // Forgets the account: invalidates its requests, then removes every setting the table clears
    // on logout, in one write; on failure nothing is removed.
    QCoro::Task<> clearAccount();
    // Forgets the Full VPN issue cache (every key the table clears by clear-cache), in one write.
    QCoro::Task<> clearCache();
    // Removes, in one write, every issued configuration and last good entry that no longer counts
    // for the stored account (all of them when none is stored), and all of an account left
    // (AccountRecord::leaving) whose clearing failed; nothing when none is stale. Reads only ignore
    // such records, so this is what takes them out of the file.
    QCoro::Task<> purgeStaleRecords();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<SessionBearer> _bearer;
};

}  // namespace vx
