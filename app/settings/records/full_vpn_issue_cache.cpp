/*
 * Stores issued configurations as JSON records under one proven and one candidate key per
 * location, each wrapped with its account, storing time and expiry. Reads and state queries go
 * through readIssue, which judges a record against the asking account, the clock and the location,
 * so both always agree. A body normally enters through writeCandidate and moves to the proven key
 * through prove, while cached prefers the proven one. Changes that touch several keys are gathered
 * in one SettingsBatch and applied together.
 */
#include "app/settings/records/full_vpn_issue_cache.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/saturating_time.h"
#include "app/settings/settings_table.h"

namespace vx {

using namespace storage_keys;
using records::RecordState;

namespace {

// Counted from stored_at. The check uses a strict comparison, so a record exactly 48 hours old
// still counts and one of 49 hours does not.
constexpr auto kIssueMaxAge = std::chrono::hours(48);

// The body is set only when the state is usable, so callers may test the body alone.
struct IssueRead {
    RecordState state = RecordState::absent;
    std::optional<Json> body;
};

// Judges one stored record. The order of the checks decides the state: account, age and expiry
// come before the content, so a broken record of another account is stale and can be purged, while
// a broken but fresh one of this account is unusable and kept.
IssueRead readIssue(const SettingsStore& store, const Clock& clock, std::string_view key, std::string_view chatId,
                    const std::optional<std::string>& locationId) {
    const auto record = records::storedObject(store, key);
    if (!record) return {};
    const auto now = clock.utcNow();
    if (!isTextAt(*record, "chat_id", chatId)) return {RecordState::stale, std::nullopt};
    const auto storedAt = records::timeAt(*record, "stored_at");
    if (!storedAt || saturatingSpan(now, *storedAt) > kIssueMaxAge) return {RecordState::stale, std::nullopt};
    // A missing, empty or non-text expiry sets no limit of its own, and only the 48 hours apply.
    // An expiry that is present but unreadable makes the record stale, and one equal to now has
    // already passed.
    if (const std::string* expires = stringAt(*record, "expires_at"); expires && !expires->empty()) {
        // The expiry comes from the issued body, so the parser is also given the clock's local
        // offset; stored_at needs none, as issueRecord writes it in UTC.
        const auto expiresAt = parseIsoDateTime(*expires, [&clock](auto at) { return clock.localOffset(at); });
        if (!expiresAt || *expiresAt <= now) return {RecordState::stale, std::nullopt};
    }
    const Json* body = objectAt(*record, "body");
    if (!body) return {RecordState::unusable, std::nullopt};
    const Json* bodyLocation = memberAt(*body, "location_id");
    const bool bodyHasLocation = bodyLocation && !bodyLocation->is_null();
    // The body must name the very location asked for. For the default route it must name none,
    // where a null location_id counts as none. Asking for "a" with a body that has no location_id
    // therefore gives stale.
    const bool sameLocation =
        locationId ? (bodyLocation && isTextAt(*body, "location_id", *locationId)) : !bodyHasLocation;
    if (!sameLocation) return {RecordState::stale, std::nullopt};
    return {RecordState::usable, *body};
}

// Copies the body's expiry to the top level, where readIssue looks for it. An expiry that is not
// text becomes null, which readIssue treats as no expiry.
Json issueRecord(const Clock& clock, const std::string& chatId, const Json& body) {
    return Json{{"chat_id", chatId},
                {"stored_at", formatIsoUtc(clock.utcNow())},
                {"expires_at", records::textOrNull(records::textOrNone(memberAt(body, "expires_at")))},
                {"body", body}};
}

}  // namespace

FullVpnIssueCache::FullVpnIssueCache(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock)
    : _store(std::move(store)), _clock(std::move(clock)) {}

QCoro::Task<> FullVpnIssueCache::writeCandidate(std::string chatId, Json body, std::optional<std::string> locationId) {
    return _store->setString(perLocationKey(kCandidateIssue, locationId),
                             canonicalJson(issueRecord(*_clock, chatId, body)));
}

std::optional<Json> FullVpnIssueCache::candidate(std::string_view chatId,
                                                 const std::optional<std::string>& locationId) const {
    return readIssue(*_store, *_clock, perLocationKey(kCandidateIssue, locationId), chatId, locationId).body;
}

std::optional<Json> FullVpnIssueCache::cached(std::string_view chatId,
                                              const std::optional<std::string>& locationId) const {
    // A proven record that is stale or unusable has no body here, so the candidate gets its turn
    // even while the old proven record is still stored.
    if (auto proven = readIssue(*_store, *_clock, perLocationKey(kCachedIssue, locationId), chatId, locationId).body)
        return proven;
    return candidate(chatId, locationId);
}

RecordState FullVpnIssueCache::provenState(std::string_view chatId,
                                           const std::optional<std::string>& locationId) const {
    return readIssue(*_store, *_clock, perLocationKey(kCachedIssue, locationId), chatId, locationId).state;
}

RecordState FullVpnIssueCache::candidateState(std::string_view chatId,
                                              const std::optional<std::string>& locationId) const {
    return readIssue(*_store, *_clock, perLocationKey(kCandidateIssue, locationId), chatId, locationId).state;
}

QCoro::Task<> FullVpnIssueCache::prove(std::string chatId, Json body, std::optional<std::string> locationId) {
    const std::string provenKey = perLocationKey(kCachedIssue, locationId);
    const std::string candidateKey = perLocationKey(kCandidateIssue, locationId);
    // Read through readIssue, so a proven record that is too old or expired counts as none and is
    // written anew even when its body is the same.
    const auto proven = readIssue(*_store, *_clock, provenKey, chatId, locationId).body;
    SettingsBatch batch;
    // An unchanged proven body is not rewritten and keeps its first stored_at. Proven at hour 0
    // and again at hour 30, it still goes stale after hour 48.
    if (!proven || canonicalJson(*proven) != canonicalJson(body)) {
        batch.put(provenKey, canonicalJson(issueRecord(*_clock, chatId, body)));
        // Goes into the same batch as the new proven record, so promoting the body and dropping
        // the candidate form one change.
        batch.remove(candidateKey);
    } else if (_store->containsKey(candidateKey)) {
        batch.remove(candidateKey);
    }
    return _store->apply(std::move(batch));
}

QCoro::Task<> FullVpnIssueCache::purgeStale(std::string chatId, std::optional<std::string> locationId) {
    SettingsBatch batch;
    // Only stale is removed. An unusable record stays until its age or expiry makes it stale,
    // since those checks come first in readIssue.
    if (provenState(chatId, locationId) == RecordState::stale) batch.remove(perLocationKey(kCachedIssue, locationId));
    if (candidateState(chatId, locationId) == RecordState::stale)
        batch.remove(perLocationKey(kCandidateIssue, locationId));
    return _store->apply(std::move(batch));
}

QCoro::Task<> FullVpnIssueCache::clearAll() {
    SettingsBatch batch;
    for (const std::string& key : _store->getKeys()) {
        // Stored keys may carry a location, so they are matched by the row of their family and not
        // by the key text itself. Keys the table does not know are left alone.
        const SettingRow* row = settingRowOfStoredKey(key);
        if (!row) continue;
        const bool issued = row->key == kCachedIssue || row->key == kCandidateIssue;
        // The doors proven per location came from those bodies; the default route's door only
        // orders the doors of a future body and stays.
        const bool locationDoor = row->key == kLastGoodEntry && row->shape == KeyShape::perLocation;
        if (issued || locationDoor) batch.remove(key);
    }
    return _store->apply(std::move(batch));
}

}  // namespace vx
