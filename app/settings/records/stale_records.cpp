/*
 * Walks over the stored keys once and collects those whose record is stale for the account. It
 * works out the location from each key and lets FullVpnIssueCache or LastGoodEntryRecord judge the
 * record, so the rules for age, expiry and location stay in those classes. It only reports keys
 * and removes nothing.
 */
#include "app/settings/records/stale_records.h"

#include <optional>

#include "app/settings/records/full_vpn_issue_cache.h"
#include "app/settings/records/last_good_entry_record.h"
#include "app/settings/settings_table.h"

namespace vx {

using namespace storage_keys;
using records::RecordState;

std::vector<std::string> staleRecordKeys(const std::shared_ptr<SettingsStore>& store,
                                         const std::shared_ptr<Clock>& clock, std::string_view chatId) {
    // Both helpers share the caller's store and clock and hold no data of their own, so building
    // them here is cheap.
    const FullVpnIssueCache issues(store, clock);
    const LastGoodEntryRecord lastGood(store, clock);
    std::vector<std::string> stale;
    for (const std::string& key : store->getKeys()) {
        const SettingRow* row = settingRowOfStoredKey(key);
        if (!row) continue;
        // The key after the family's name and its separator is the location.
        const std::optional<std::string> location =
            row->shape == KeyShape::exact ? std::nullopt : std::optional<std::string>(key.substr(row->key.size() + 1));
        // Rows of other families keep this value and are never reported.
        RecordState state = RecordState::absent;
        if (row->key == kCachedIssue) {
            state = issues.provenState(chatId, location);
        } else if (row->key == kCandidateIssue) {
            state = issues.candidateState(chatId, location);
        } else if (row->key == kLastGoodEntry) {
            state = lastGood.state(chatId, location);
        }
        // Absent and unusable records are passed over, just as in the purgeStale methods.
        if (state == RecordState::stale) stale.push_back(key);
    }
    return stale;
}

}  // namespace vx
