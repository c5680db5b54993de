#include "app/settings/user_storage.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <openssl/rand.h>

#include "app/foundation/time/iso_time.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/state_error.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/json/json.h"

namespace vx {

using namespace storage_keys;

namespace {

constexpr auto kIssueMaxAge = std::chrono::hours(48);
constexpr auto kSnapshotMaxAge = std::chrono::hours(48);
constexpr auto kLastGoodMaxAge = std::chrono::hours(12);

std::string str(std::string_view key) { return std::string(key); }

// The per-location key: the base key for the default route, else base + "@" + location id.
std::string locKey(std::string_view base, const std::optional<std::string>& locationId) {
    return locationId ? str(base) + "@" + *locationId : str(base);
}

std::optional<UserStorage::TimePoint> timeAt(const Json& record, std::string_view key) {
    const std::string* text = stringAt(record, key);
    return text ? parseIsoDateTime(*text) : std::nullopt;
}

std::int64_t plusOne(std::int64_t count) {
    return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
}

std::optional<std::string> textOrNone(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

bool isValidChatId(std::optional<std::string_view> chatId) {
    if (!chatId) return false;
    const std::string trimmed = trimmedText(*chatId);
    if (trimmed.empty() || trimmed == "0") return false;
    std::string lower = trimmed;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "null") return false;
    return std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UserStorage::UserStorage(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                         std::shared_ptr<SessionBearer> bearer)
    : _store(std::move(store)), _clock(std::move(clock)), _bearer(std::move(bearer)) {}

bool UserStorage::_flag(std::string_view key, bool fallback) const { return _store->getBool(key).value_or(fallback); }
std::optional<std::string> UserStorage::_text(std::string_view key) const { return _store->getString(key); }

std::optional<Json> UserStorage::_storedRecord(const std::string& key) const {
    const auto text = _store->getString(key);
    if (!text || text->empty()) return std::nullopt;
    Json record = Json::parse(*text, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
}

void UserStorage::_removeLater(const std::string& key) const {
    spawn(_store->remove(key), "removing the stale record " + key);
}

// ----- account and session

std::optional<std::string> UserStorage::chatId() const { return _text(kChatId); }

QCoro::Task<> UserStorage::setChatId(std::string id) {
    const std::shared_ptr<SettingsStore> store = _store;
    if (store->getString(kChatId) != id) {
        _bearer->invalidateRequests();
        co_await store->remove(str(kAccessSnapshot));
        co_await store->remove(str(kAccessGranted));
    }
    co_await store->setString(str(kChatId), std::move(id));
}

std::optional<std::string> UserStorage::sessionToken() const {
    auto token = _text(kSessionToken);
    if (token && token->empty()) return std::nullopt;
    return token;
}

QCoro::Task<> UserStorage::setSessionToken(std::string token) { return _store->setString(str(kSessionToken), std::move(token)); }
QCoro::Task<> UserStorage::clearSessionToken() { return _store->remove(str(kSessionToken)); }
bool UserStorage::accountVerified() const { return _flag(kAccountVerified, false); }
QCoro::Task<> UserStorage::setAccountVerified() { return _store->setBool(str(kAccountVerified), true); }
QCoro::Task<> UserStorage::setTgId(std::int64_t id) { return _store->setInt(str(kTgId), id); }
QCoro::Task<> UserStorage::markOnboardingDone() { return _store->setBool(str(kOnboardingDone), true); }
std::optional<std::string> UserStorage::playerTag() const { return _text(kPlayerTag); }
QCoro::Task<> UserStorage::setPlayerTag(std::string tag) { return _store->setString(str(kPlayerTag), std::move(tag)); }

QCoro::Task<std::string> UserStorage::installId() {
    const std::shared_ptr<SettingsStore> store = _store;
    if (auto stored = store->getString(kInstallId); stored && !stored->empty()) co_return *stored;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw StateError("no secure random bytes for the installation id");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "vx-";
    for (unsigned char b : bytes) {
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    co_await store->setString(str(kInstallId), id);
    co_return id;
}

QCoro::Task<> UserStorage::clearAccount() {
    const std::shared_ptr<SettingsStore> store = _store;
    _bearer->invalidateRequests();
    for (std::string_view key : {kAccessSnapshot, kChatId, kAccountVerified, kSessionToken, kTgId, kCachedSubscription})
        co_await store->remove(str(key));
    co_await clearCachedFullVpnIssue();
    co_await clearLastGoodFullVpnEntry();
    co_await store->remove(str(kAccessGranted));
    co_await clearEntitlementCache();
    co_await clearFullVpnHandoffToken();
    for (std::string_view key : {kAutoSmartEnabled, kAutoSmartStoppedByUser, kLastMode, kAutoConnectOnStart})
        co_await store->remove(str(key));
}

// ----- switches and modes

std::optional<std::string> UserStorage::lastMode() const { return _text(kLastMode); }
QCoro::Task<> UserStorage::setLastMode(std::string word) { return _store->setString(str(kLastMode), std::move(word)); }
bool UserStorage::autoConnectOnStart() const { return _flag(kAutoConnectOnStart, false); }
QCoro::Task<> UserStorage::setAutoConnectOnStart(bool on) { return _store->setBool(str(kAutoConnectOnStart), on); }
bool UserStorage::autoFallbackEnabled() const { return _flag(kAutoFallbackEnabled, true); }
bool UserStorage::notifyVpnEnabled() const { return _flag(kNotifyVpnEnabled, true); }
QCoro::Task<> UserStorage::setNotifyVpnEnabled(bool on) { return _store->setBool(str(kNotifyVpnEnabled), on); }
bool UserStorage::notifyAutoFallbackEnabled() const { return _flag(kNotifyAutoFallbackEnabled, true); }
QCoro::Task<> UserStorage::setNotifyAutoFallbackEnabled(bool on) {
    return _store->setBool(str(kNotifyAutoFallbackEnabled), on);
}
bool UserStorage::soundEnabled() const { return _flag(kSoundEnabled, true); }
QCoro::Task<> UserStorage::setSoundEnabled(bool on) { return _store->setBool(str(kSoundEnabled), on); }

LiteModeChoice UserStorage::liteModeChoice() const {
    switch (_store->getInt(kLiteModeChoice).value_or(0)) {
    case 1: return LiteModeChoice::on;
    case 2: return LiteModeChoice::off;
    default: return LiteModeChoice::automatic;
    }
}

bool UserStorage::vpnDisclosureAccepted() const { return _flag(kVpnDisclosureAccepted, false); }
QCoro::Task<> UserStorage::markVpnDisclosureAccepted() { return _store->setBool(str(kVpnDisclosureAccepted), true); }

std::optional<UserStorage::TimePoint> UserStorage::lastWatchdogReconnectAt() const {
    const auto ms = _store->getInt(kLastWatchdogReconnect);
    // Beyond what the clock's nanoseconds can hold the value is garbage, not a time.
    constexpr std::int64_t kLimit = 9'000'000'000'000;
    if (!ms || *ms > kLimit || *ms < -kLimit) return std::nullopt;
    return TimePoint(std::chrono::milliseconds(*ms));
}

QCoro::Task<> UserStorage::setLastWatchdogReconnectAt(TimePoint at) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return _store->setInt(str(kLastWatchdogReconnect), ms);
}

QCoro::Task<> UserStorage::setFullVpnHandoffToken(std::string token) {
    return _store->setString(str(kHandoffToken), std::move(token));
}
QCoro::Task<> UserStorage::clearFullVpnHandoffToken() { return _store->remove(str(kHandoffToken)); }

// ----- exceptions records

std::optional<std::string> UserStorage::vpnExceptionsJson() const { return _text(kVpnExceptions); }
QCoro::Task<> UserStorage::setVpnExceptionsJson(std::string text) {
    return _store->setString(str(kVpnExceptions), std::move(text));
}
std::optional<std::string> UserStorage::vpnExceptionsEligibilityJson() const { return _text(kVpnExceptionsEligibility); }
QCoro::Task<> UserStorage::setVpnExceptionsEligibilityJson(std::string text) {
    return _store->setString(str(kVpnExceptionsEligibility), std::move(text));
}
std::optional<std::string> UserStorage::vpnExceptionsStartedJson() const { return _text(kVpnExceptionsStarted); }
QCoro::Task<> UserStorage::setVpnExceptionsStartedJson(std::string text) {
    return _store->setString(str(kVpnExceptionsStarted), std::move(text));
}

// ----- subscription cache and counters

std::optional<SubscriptionConfig> UserStorage::readCachedSubscription() const {
    const auto record = _storedRecord(str(kCachedSubscription));
    if (!record) return std::nullopt;
    const TimePoint now = _clock->utcNow();
    try {
        return SubscriptionConfig::fromCacheJson(*record, now, _clock->localOffset(now));
    } catch (const SubscriptionFormatError&) {
        return std::nullopt;
    }
}

QCoro::Task<> UserStorage::writeCachedSubscription(const SubscriptionConfig& config) {
    return _store->setString(str(kCachedSubscription),
                             canonicalJson(config.toCacheJson(_clock->localOffset(config.fetchedAt))));
}

QCoro::Task<> UserStorage::clearCachedSubscription() { return _store->remove(str(kCachedSubscription)); }

RuntimeFailureHistory UserStorage::readRuntimeFailureHistory() const {
    const auto text = _text(kRuntimeFailureHistory);
    return text ? RuntimeFailureHistory::fromText(*text) : RuntimeFailureHistory{};
}

QCoro::Task<> UserStorage::writeRuntimeFailureHistory(RuntimeFailureHistory history) {
    return _store->setString(str(kRuntimeFailureHistory), canonicalJson(history.toJson()));
}

QCoro::Task<> UserStorage::recordCoreCrash() {
    const RuntimeFailureHistory history = readRuntimeFailureHistory();
    return writeRuntimeFailureHistory(history.copyWith(plusOne(history.coreCrashCount)));
}

QCoro::Task<> UserStorage::recordStartTimeout() {
    const RuntimeFailureHistory history = readRuntimeFailureHistory();
    return writeRuntimeFailureHistory(history.copyWith(std::nullopt, plusOne(history.startTimeoutCount)));
}

QCoro::Task<> UserStorage::recordSuccessfulStart() {
    const RuntimeFailureHistory history = readRuntimeFailureHistory();
    if (history.startTimeoutCount == 0 && history.recentDisconnects == 0) co_return;
    co_await writeRuntimeFailureHistory(history.copyWith(std::nullopt, 0, history.recentDisconnects / 2));
}

// ----- access snapshot

std::optional<Json> UserStorage::fullVpnAccessSnapshot() const {
    const auto snapshot = _storedRecord(str(kAccessSnapshot));
    if (!snapshot) return std::nullopt;
    if (textOrNone(memberAt(*snapshot, "account")) != chatId()) return std::nullopt;
    const TimePoint now = _clock->utcNow();
    const auto verifiedAt = timeAt(*snapshot, "verified_at");
    if (!verifiedAt || now - *verifiedAt > kSnapshotMaxAge) return std::nullopt;
    const Json* expires = memberAt(*snapshot, "expires_at");
    if (expires && !expires->is_null()) {
        const auto expiresAt = timeAt(*snapshot, "expires_at");
        if (!expiresAt || *expiresAt <= now) return std::nullopt;
    }
    return snapshot;
}

bool UserStorage::cachedFullVpnAccessGranted() const {
    const auto snapshot = fullVpnAccessSnapshot();
    const Json* granted = snapshot ? memberAt(*snapshot, "granted") : nullptr;
    return granted && strictBool(*granted) == true;
}

QCoro::Task<> UserStorage::setFullVpnAccessGranted(bool granted, std::optional<std::string> expiresAt) {
    const std::shared_ptr<SettingsStore> store = _store;
    const Json snapshot = {{"account", textOrNull(chatId())},
                           {"granted", granted},
                           {"expires_at", textOrNull(expiresAt)},
                           {"verified_at", formatIsoUtc(_clock->utcNow())}};
    co_await store->setString(str(kAccessSnapshot), canonicalJson(snapshot));
    co_await store->setBool(str(kAccessGranted), granted);
}

// ----- issued configuration records

Json UserStorage::_fullVpnIssueRecord(const std::string& chatId, const Json& body) const {
    return Json{{"chat_id", chatId},
                {"stored_at", formatIsoUtc(_clock->utcNow())},
                {"expires_at", textOrNull(textOrNone(memberAt(body, "expires_at")))},
                {"body", body}};
}

std::optional<Json> UserStorage::_readFullVpnIssueAt(const std::string& key, std::string_view chatId,
                                                     const std::optional<std::string>& locationId) const {
    const auto record = _storedRecord(key);
    if (!record) return std::nullopt;
    const TimePoint now = _clock->utcNow();
    if (!isTextAt(*record, "chat_id", chatId)) {
        _removeLater(key);
        return std::nullopt;
    }
    const auto storedAt = timeAt(*record, "stored_at");
    if (!storedAt || now - *storedAt > kIssueMaxAge) {
        _removeLater(key);
        return std::nullopt;
    }
    if (const std::string* expires = stringAt(*record, "expires_at"); expires && !expires->empty()) {
        const auto expiresAt = parseIsoDateTime(*expires);
        if (!expiresAt || *expiresAt <= now) {
            _removeLater(key);
            return std::nullopt;
        }
    }
    const Json* body = objectAt(*record, "body");
    if (!body) return std::nullopt;
    const Json* bodyLocation = memberAt(*body, "location_id");
    const bool bodyHasLocation = bodyLocation && !bodyLocation->is_null();
    const bool sameLocation = locationId ? (bodyLocation && isTextAt(*body, "location_id", *locationId)) : !bodyHasLocation;
    if (!sameLocation) {
        _removeLater(key);
        return std::nullopt;
    }
    return *body;
}

QCoro::Task<> UserStorage::writeCandidateFullVpnIssue(std::string chatId, Json body,
                                                      std::optional<std::string> locationId) {
    return _store->setString(locKey(kCandidateIssue, locationId), canonicalJson(_fullVpnIssueRecord(chatId, body)));
}

std::optional<Json> UserStorage::readCandidateFullVpnIssue(std::string_view chatId,
                                                           std::optional<std::string> locationId) const {
    return _readFullVpnIssueAt(locKey(kCandidateIssue, locationId), chatId, locationId);
}

std::optional<Json> UserStorage::readCachedFullVpnIssue(std::string_view chatId,
                                                        std::optional<std::string> locationId) const {
    if (auto proven = _readFullVpnIssueAt(locKey(kCachedIssue, locationId), chatId, locationId)) return proven;
    return readCandidateFullVpnIssue(chatId, locationId);
}

QCoro::Task<> UserStorage::proveFullVpnIssue(std::string chatId, Json body, std::optional<std::string> locationId) {
    const std::shared_ptr<SettingsStore> store = _store;
    const std::string provenKey = locKey(kCachedIssue, locationId);
    const std::string candidateKey = locKey(kCandidateIssue, locationId);
    const auto proven = _readFullVpnIssueAt(provenKey, chatId, locationId);
    if (!proven || canonicalJson(*proven) != canonicalJson(body)) {
        co_await store->setString(provenKey, canonicalJson(_fullVpnIssueRecord(chatId, body)));
        co_await store->remove(candidateKey);
    } else if (store->containsKey(candidateKey)) {
        co_await store->remove(candidateKey);
    }
}

QCoro::Task<> UserStorage::clearCachedFullVpnIssue() {
    const std::shared_ptr<SettingsStore> store = _store;
    co_await store->remove(str(kCachedIssue));
    co_await store->remove(str(kCandidateIssue));
    const std::vector<std::string> prefixes = {str(kCachedIssue) + "@", str(kCandidateIssue) + "@",
                                               str(kLastGoodEntry) + "@"};
    for (const std::string& key : store->getKeys()) {
        const bool located = std::any_of(prefixes.begin(), prefixes.end(),
                                         [&](const std::string& prefix) { return key.rfind(prefix, 0) == 0; });
        if (located) co_await store->remove(key);
    }
}

// ----- last good entry

QCoro::Task<> UserStorage::writeLastGoodFullVpnEntry(std::string chatId, Json entry,
                                                     std::optional<std::string> locationId) {
    const Json* server = memberAt(entry, "server");
    const Json* port = memberAt(entry, "server_port");
    const Json record = {{"chat_id", chatId},
                         {"server", server ? *server : Json(nullptr)},
                         {"server_port", port ? *port : Json(nullptr)},
                         {"proved_at", formatIsoUtc(_clock->utcNow())}};
    return _store->setString(locKey(kLastGoodEntry, locationId), canonicalJson(record));
}

std::optional<Json> UserStorage::readLastGoodFullVpnEntry(std::string_view chatId,
                                                          std::optional<std::string> locationId) const {
    const std::string key = locKey(kLastGoodEntry, locationId);
    const auto record = _storedRecord(key);
    if (!record) return std::nullopt;
    const auto provedAt = timeAt(*record, "proved_at");
    if (!isTextAt(*record, "chat_id", chatId) || !provedAt || _clock->utcNow() - *provedAt > kLastGoodMaxAge) {
        _removeLater(key);
        return std::nullopt;
    }
    const std::string* server = stringAt(*record, "server");
    const Json* portValue = memberAt(*record, "server_port");
    const auto port = portValue ? strictInt(*portValue) : std::nullopt;
    if (!server || server->empty() || !port) return std::nullopt;
    return Json{{"server", *server}, {"server_port", *port}};
}

QCoro::Task<> UserStorage::clearLastGoodFullVpnEntry() { return _store->remove(str(kLastGoodEntry)); }

QCoro::Task<> UserStorage::clearEntitlementCache() {
    const std::shared_ptr<SettingsStore> store = _store;
    co_await store->remove(str(kEntitlementCacheJson));
    co_await store->remove(str(kEntitlementCacheFetchedAt));
}

}  // namespace vx
