/*
 * Remembers one server and port per location as a JSON record with the account and the time it was
 * proved. Both read and state go through readEntry, which checks the account and age first and the
 * content after, so they cannot disagree about a record. write stamps the current time, which
 * starts the 12 hours anew, and purgeStale acts on the same verdict.
 */
#include "app/settings/records/last_good_entry_record.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/saturating_time.h"

namespace vx {

using namespace storage_keys;
using records::RecordState;

namespace {

// Counted from proved_at; exactly 12 hours still counts, anything longer is stale.
constexpr auto kLastGoodMaxAge = std::chrono::hours(12);

// The entry is set only together with the usable state.
struct EntryRead {
    RecordState state = RecordState::absent;
    std::optional<Json> entry;
};

EntryRead readEntry(const SettingsStore& store, const Clock& clock, std::string_view chatId,
                    const std::optional<std::string>& locationId) {
    const auto record = records::storedObject(store, perLocationKey(kLastGoodEntry, locationId));
    if (!record) return {};
    const auto provedAt = records::timeAt(*record, "proved_at");
    // A missing or unreadable proved_at is treated like another account's record: its age cannot
    // be known, so it is stale and a purge may remove it.
    if (!isTextAt(*record, "chat_id", chatId) || !provedAt ||
        saturatingSpan(clock.utcNow(), *provedAt) > kLastGoodMaxAge)
        return {RecordState::stale, std::nullopt};
    const std::string* server = stringAt(*record, "server");
    const Json* portValue = memberAt(*record, "server_port");
    const auto port = portValue ? strictInt(*portValue) : std::nullopt;
    // Reached only for a fresh record of this account, hence unusable and not stale: purgeStale
    // keeps it until the 12 hours are over.
    if (!server || server->empty() || !port) return {RecordState::unusable, std::nullopt};
    // Builds a new object from the two members, so the account and the time of the stored record
    // do not reach the caller.
    return {RecordState::usable, Json{{"server", *server}, {"server_port", *port}}};
}

}  // namespace

LastGoodEntryRecord::LastGoodEntryRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock)
    : _store(std::move(store)), _clock(std::move(clock)) {}

// Takes only the two members it needs from the entry; others are dropped. A missing one is stored
// as null and does not stop the write, but readEntry then reports the record as unusable. The
// write replaces what was stored for the location, whichever account it belonged to.
QCoro::Task<> LastGoodEntryRecord::write(std::string chatId, Json entry, std::optional<std::string> locationId) {
    const Json* server = memberAt(entry, "server");
    const Json* port = memberAt(entry, "server_port");
    const Json record = {{"chat_id", chatId},
                         {"server", server ? *server : Json(nullptr)},
                         {"server_port", port ? *port : Json(nullptr)},
                         {"proved_at", formatIsoUtc(_clock->utcNow())}};
    return _store->setString(perLocationKey(kLastGoodEntry, locationId), canonicalJson(record));
}

std::optional<Json> LastGoodEntryRecord::read(std::string_view chatId,
                                              const std::optional<std::string>& locationId) const {
    return readEntry(*_store, *_clock, chatId, locationId).entry;
}

RecordState LastGoodEntryRecord::state(std::string_view chatId, const std::optional<std::string>& locationId) const {
    return readEntry(*_store, *_clock, chatId, locationId).state;
}

QCoro::Task<> LastGoodEntryRecord::purgeStale(std::string chatId, std::optional<std::string> locationId) {
    SettingsBatch batch;
    // An absent or unusable entry leaves the batch empty, so nothing is removed.
    if (state(chatId, locationId) == RecordState::stale) batch.remove(perLocationKey(kLastGoodEntry, locationId));
    return _store->apply(std::move(batch));
}

// Uses the bare key with no location, so the entries of chosen locations stay;
// FullVpnIssueCache::clearAll removes those.
QCoro::Task<> LastGoodEntryRecord::clear() { return _store->remove(std::string(kLastGoodEntry)); }

}  // namespace vx
