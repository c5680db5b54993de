#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/settings/records/lite_mode_choice.h"
#include "app/settings/records/runtime_failure_history.h"
#include "app/tunnel_config/subscription/subscription_config.h"
#include "app/settings/session_bearer.h"
#include "app/settings/settings_store.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/json/json_types.h"

namespace vx {

// The keys this storage owns; a few other services read one of them directly.
namespace storage_keys {
inline constexpr std::string_view kChatId = "chat_id";
inline constexpr std::string_view kSessionToken = "auth_session_token_v1";
inline constexpr std::string_view kAccountVerified = "account_verified_v1";
inline constexpr std::string_view kTgId = "tg_id";
inline constexpr std::string_view kOnboardingDone = "onboarding_done";
inline constexpr std::string_view kPlayerTag = "vornstars_player_tag";
inline constexpr std::string_view kLastMode = "last_mode";
inline constexpr std::string_view kAutoConnectOnStart = "auto_connect_on_start_v1";
inline constexpr std::string_view kAutoFallbackEnabled = "auto_fallback_enabled";
inline constexpr std::string_view kNotifyVpnEnabled = "notify_vpn_enabled";
inline constexpr std::string_view kNotifyAutoFallbackEnabled = "notify_autofallback_enabled";
inline constexpr std::string_view kSoundEnabled = "sound_enabled";
inline constexpr std::string_view kLiteModeChoice = "lite_mode_choice";
inline constexpr std::string_view kVpnDisclosureAccepted = "vpn_disclosure_accepted_v1";
inline constexpr std::string_view kInstallId = "install_id_v1";
inline constexpr std::string_view kCachedSubscription = "cached_sub";
inline constexpr std::string_view kRuntimeFailureHistory = "runtime_failure_history";
inline constexpr std::string_view kLastWatchdogReconnect = "last_watchdog_reconnect_epoch_ms";
inline constexpr std::string_view kAccessSnapshot = "fullvpn_access_snapshot_v2";
inline constexpr std::string_view kAccessGranted = "fullvpn_access_granted_v1";
inline constexpr std::string_view kCachedIssue = "cached_fullvpn_issue_v1";
inline constexpr std::string_view kCandidateIssue = "candidate_fullvpn_issue_v1";
inline constexpr std::string_view kLastGoodEntry = "fullvpn_last_good_entry_v1";
inline constexpr std::string_view kHandoffToken = "fullvpn_handoff_token";
inline constexpr std::string_view kVpnExceptions = "vpn_exceptions_v1";
inline constexpr std::string_view kVpnExceptionsEligibility = "vpn_exceptions_eligibility_v1";
inline constexpr std::string_view kVpnExceptionsStarted = "vpn_exceptions_started_v1";
inline constexpr std::string_view kEntitlementCacheJson = "entitlement_cache_json";
inline constexpr std::string_view kEntitlementCacheFetchedAt = "entitlement_cache_fetched_at_ms";
inline constexpr std::string_view kAutoSmartEnabled = "auto_smart_enabled_v1";
inline constexpr std::string_view kAutoSmartStoppedByUser = "auto_smart_stopped_by_user_v1";
}  // namespace storage_keys

// A stored account id is usable: trimmed, not empty, not "0", not "null" in any case, and only
// the ASCII digits 0 to 9.
bool isValidChatId(std::optional<std::string_view> chatId);

// Typed access to everything kept between runs. Reads answer from the store's memory; writes
// complete once the back end stored the whole document and pass its failure on. Account-bound
// records that belong to another account, are too old or point elsewhere read as absent.
class UserStorage {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    UserStorage(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock,
                std::shared_ptr<SessionBearer> bearer = SessionBearer::instance());

    SettingsStore& store() const { return *_store; }

    // Account and session.
    std::optional<std::string> chatId() const;
    QCoro::Task<> setChatId(std::string id);
    std::optional<std::string> sessionToken() const;
    QCoro::Task<> setSessionToken(std::string token);
    QCoro::Task<> clearSessionToken();
    bool accountVerified() const;
    QCoro::Task<> setAccountVerified();
    QCoro::Task<> setTgId(std::int64_t id);
    QCoro::Task<> markOnboardingDone();
    std::optional<std::string> playerTag() const;
    QCoro::Task<> setPlayerTag(std::string tag);
    QCoro::Task<std::string> installId();
    QCoro::Task<> clearAccount();

    // Switches and modes.
    std::optional<std::string> lastMode() const;
    QCoro::Task<> setLastMode(std::string word);
    bool autoConnectOnStart() const;
    QCoro::Task<> setAutoConnectOnStart(bool on);
    bool autoFallbackEnabled() const;
    bool notifyVpnEnabled() const;
    QCoro::Task<> setNotifyVpnEnabled(bool on);
    bool notifyAutoFallbackEnabled() const;
    QCoro::Task<> setNotifyAutoFallbackEnabled(bool on);
    bool soundEnabled() const;
    QCoro::Task<> setSoundEnabled(bool on);
    LiteModeChoice liteModeChoice() const;
    bool vpnDisclosureAccepted() const;
    QCoro::Task<> markVpnDisclosureAccepted();
    std::optional<TimePoint> lastWatchdogReconnectAt() const;
    QCoro::Task<> setLastWatchdogReconnectAt(TimePoint at);
    QCoro::Task<> setFullVpnHandoffToken(std::string token);
    QCoro::Task<> clearFullVpnHandoffToken();

    // The exceptions feature's records, kept as its own JSON texts.
    std::optional<std::string> vpnExceptionsJson() const;
    QCoro::Task<> setVpnExceptionsJson(std::string text);
    std::optional<std::string> vpnExceptionsEligibilityJson() const;
    QCoro::Task<> setVpnExceptionsEligibilityJson(std::string text);
    std::optional<std::string> vpnExceptionsStartedJson() const;
    QCoro::Task<> setVpnExceptionsStartedJson(std::string text);

    // The subscription-based path's cache and counters.
    std::optional<SubscriptionConfig> readCachedSubscription() const;
    QCoro::Task<> writeCachedSubscription(const SubscriptionConfig& config);
    QCoro::Task<> clearCachedSubscription();
    RuntimeFailureHistory readRuntimeFailureHistory() const;
    QCoro::Task<> writeRuntimeFailureHistory(RuntimeFailureHistory history);
    QCoro::Task<> recordCoreCrash();
    QCoro::Task<> recordStartTimeout();
    QCoro::Task<> recordSuccessfulStart();

    // The access snapshot.
    std::optional<Json> fullVpnAccessSnapshot() const;
    bool cachedFullVpnAccessGranted() const;
    QCoro::Task<> setFullVpnAccessGranted(bool granted, std::optional<std::string> expiresAt);

    // Issued configuration records; a location id of none is the default route.
    QCoro::Task<> writeCandidateFullVpnIssue(std::string chatId, Json body, std::optional<std::string> locationId);
    std::optional<Json> readCandidateFullVpnIssue(std::string_view chatId, std::optional<std::string> locationId) const;
    std::optional<Json> readCachedFullVpnIssue(std::string_view chatId, std::optional<std::string> locationId) const;
    QCoro::Task<> proveFullVpnIssue(std::string chatId, Json body, std::optional<std::string> locationId);
    QCoro::Task<> clearCachedFullVpnIssue();

    // The entry that last carried traffic: {"server", "server_port"}.
    QCoro::Task<> writeLastGoodFullVpnEntry(std::string chatId, Json entry, std::optional<std::string> locationId);
    std::optional<Json> readLastGoodFullVpnEntry(std::string_view chatId, std::optional<std::string> locationId) const;
    QCoro::Task<> clearLastGoodFullVpnEntry();

    QCoro::Task<> clearEntitlementCache();

private:
    std::optional<Json> _readFullVpnIssueAt(const std::string& key, std::string_view chatId,
                                            const std::optional<std::string>& locationId) const;
    Json _fullVpnIssueRecord(const std::string& chatId, const Json& body) const;
    std::optional<Json> _storedRecord(const std::string& key) const;
    void _removeLater(const std::string& key) const;
    bool _flag(std::string_view key, bool fallback) const;
    std::optional<std::string> _text(std::string_view key) const;

    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<SessionBearer> _bearer;
};

}  // namespace vx
