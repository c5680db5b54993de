/*
 * Checks stored account ids and gathers key removals into batches for the store. Each of the three
 * storage operations reads the store's current keys, builds one batch and hands it to a single
 * apply, so its removals share one write.
 */
#include "app/settings/user_storage.h"

#include <algorithm>

#include "app/foundation/text/text_trim.h"
#include "app/settings/records/stale_records.h"

namespace vx {

bool isValidChatId(std::optional<std::string_view> chatId) {
    if (!chatId) return false;
    const std::string trimmed = trimmedText(*chatId);
    // The text is trimmed first, so " 0 " is refused like "0".
    if (trimmed.empty() || trimmed == "0") return false;
    std::string lower = trimmed;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "null") return false;
    // Compares plain characters, so "-5" and "12a" are refused whatever the locale. Length is not
    // limited: an accepted id may not fit an integer type.
    return std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UserStorage::UserStorage(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                         std::shared_ptr<SessionBearer> bearer)
    : _store(std::move(store)), _clock(std::move(clock)), _bearer(std::move(bearer)) {}

QCoro::Task<> UserStorage::clearAccount() {
    // Happens at the call, before the write is issued, and stays done if that write fails.
    if (_bearer) _bearer->invalidateRequests();
    return _store->apply(settingsResetBatch(SettingsReset::logout, _store->getKeys()));
}

QCoro::Task<> UserStorage::clearCache() {
    return _store->apply(settingsResetBatch(SettingsReset::clearCache, _store->getKeys()));
}

QCoro::Task<> UserStorage::purgeStaleRecords() {
    // An account left while its clearing could not be stored is cleared now.
    SettingsBatch batch =
        account().leaving() ? settingsResetBatch(SettingsReset::logout, _store->getKeys()) : SettingsBatch();
    // The stale keys join the batch of a leftover logout, so both go in the same write.
    for (std::string& key : staleRecordKeys(_store, _clock, account().chatId().value_or("")))
        batch.remove(std::move(key));
    return _store->apply(std::move(batch));
}

}  // namespace vx
