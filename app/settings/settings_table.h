#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "app/settings/settings_batch.h"

namespace vx {

// The keys of the settings the application keeps between runs (without the store's prefix).
namespace storage_keys {
inline constexpr std::string_view kChatId = "chat_id";
inline constexpr std::string_view kSessionToken = "auth_session_token_v1";
inline constexpr std::string_view kAccountVerified = "account_verified_v1";
inline constexpr std::string_view kAccountLeaving = "account_leaving_v1";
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

// What a row of the table stands for.
enum class KeyShape {
    exact,        // the key itself
    perLocation,  // the key + "@" + a location id, one entry per location (the default route is `exact`)
};

// The kind a setting is stored as; a value of another kind reads as absent.
enum class SettingKind { flag, integer, text };

// What a setting reads as while absent: nothing, a flag or a number.
using SettingDefault = std::variant<std::monostate, bool, std::int64_t>;

// One row of the settings table.
struct SettingRow {
    std::string_view key;
    KeyShape shape;
    SettingKind kind;
    SettingDefault fallback;
    bool clearedOnLogout;      // removed when the account is forgotten (UserStorage::clearAccount)
    bool clearedByClearCache;  // removed by UserStorage::clearCache
    bool sensitive;            // its value never reaches a log line or a failure text
};

namespace settings_table_columns {
inline constexpr KeyShape exact = KeyShape::exact;
inline constexpr KeyShape perLocation = KeyShape::perLocation;
inline constexpr SettingKind flag = SettingKind::flag;
inline constexpr SettingKind integer = SettingKind::integer;
inline constexpr SettingKind text = SettingKind::text;
inline constexpr std::monostate none{};
inline constexpr bool yes = true;
inline constexpr bool no = false;
}  // namespace settings_table_columns

// Every setting the application keeps, in one place: the account's reset and the cache's reset
// take their keys from here, and the typed records (app/settings/records/) their defaults. A key
// that is neither here nor in a record belongs to another module and no reset touches it.
// clang-format off
inline constexpr auto kSettingsTable = [] {
    using namespace storage_keys;
    using namespace settings_table_columns;
    return std::to_array<SettingRow>({
        // key                      shape        kind     default  logout cache  sensitive
        // account and session
        {kChatId,                   exact,       text,    none,    yes,   no,    no},
        {kSessionToken,             exact,       text,    none,    yes,   no,    yes},
        {kAccountVerified,          exact,       flag,    false,   yes,   no,    no},
        {kAccountLeaving,           exact,       flag,    false,   yes,   no,    no},
        {kTgId,                     exact,       integer, none,    yes,   no,    no},
        {kHandoffToken,             exact,       text,    none,    yes,   no,    yes},
        // the device
        {kInstallId,                exact,       text,    none,    no,    no,    no},
        {kOnboardingDone,           exact,       flag,    false,   no,    no,    no},
        {kVpnDisclosureAccepted,    exact,       flag,    false,   no,    no,    no},
        {kPlayerTag,                exact,       text,    none,    no,    no,    no},
        // switches and modes
        {kLastMode,                 exact,       text,    none,    yes,   no,    no},
        {kAutoConnectOnStart,       exact,       flag,    false,   yes,   no,    no},
        {kAutoSmartEnabled,         exact,       flag,    false,   yes,   no,    no},
        {kAutoSmartStoppedByUser,   exact,       flag,    false,   yes,   no,    no},
        {kAutoFallbackEnabled,      exact,       flag,    true,    no,    no,    no},
        {kNotifyVpnEnabled,         exact,       flag,    true,    no,    no,    no},
        {kNotifyAutoFallbackEnabled, exact,      flag,    true,    no,    no,    no},
        {kSoundEnabled,             exact,       flag,    true,    no,    no,    no},
        {kLiteModeChoice,           exact,       integer, std::int64_t{0}, no, no, no},
        // the access snapshot and the entitlement cache
        {kAccessSnapshot,           exact,       text,    none,    yes,   no,    no},
        {kAccessGranted,            exact,       flag,    false,   yes,   no,    no},
        {kEntitlementCacheJson,     exact,       text,    none,    yes,   no,    no},
        {kEntitlementCacheFetchedAt, exact,      integer, none,    yes,   no,    no},
        // issued Full VPN configurations (they carry the tunnel's credentials)
        {kCachedIssue,              exact,       text,    none,    yes,   yes,   yes},
        {kCachedIssue,              perLocation, text,    none,    yes,   yes,   yes},
        {kCandidateIssue,           exact,       text,    none,    yes,   yes,   yes},
        {kCandidateIssue,           perLocation, text,    none,    yes,   yes,   yes},
        // the entry that last carried traffic: the default route's survives the cache's reset
        {kLastGoodEntry,            exact,       text,    none,    yes,   no,    no},
        {kLastGoodEntry,            perLocation, text,    none,    yes,   yes,   no},
        // the subscription-based path
        {kCachedSubscription,       exact,       text,    none,    yes,   yes,   yes},
        {kRuntimeFailureHistory,    exact,       text,    none,    no,    no,    no},
        {kLastWatchdogReconnect,    exact,       integer, none,    no,    no,    no},
        // the exceptions feature's own records
        {kVpnExceptions,            exact,       text,    none,    no,    no,    no},
        {kVpnExceptionsEligibility, exact,       text,    none,    no,    no,    no},
        {kVpnExceptionsStarted,     exact,       text,    none,    no,    no,    no},
    });
}();
// clang-format on

// The exact row of `key`. Evaluated where a constant is needed, a key missing from the table does
// not compile.
constexpr const SettingRow& settingRow(std::string_view key) {
    for (const SettingRow& row : kSettingsTable) {
        if (row.shape == KeyShape::exact && row.key == key) return row;
    }
    throw std::out_of_range("no such setting in the settings table");
}

// The row a stored key belongs to ("cached_fullvpn_issue_v1@fi-hel" to the per-location row of
// "cached_fullvpn_issue_v1"); null for a key of no row.
const SettingRow* settingRowOfStoredKey(std::string_view storedKey);

// Whether the value under a stored key must never be logged.
bool isSensitiveSetting(std::string_view storedKey);

// The two resets and the column each takes its keys from.
enum class SettingsReset { logout, clearCache };

// One batch removing every key of the table `reset` clears: each exact key, and of each
// per-location family the keys among `storedKeys`.
SettingsBatch settingsResetBatch(SettingsReset reset, const std::set<std::string>& storedKeys);

// The key of a setting for one location: `base` for the default route (none), else base + "@" + id.
std::string perLocationKey(std::string_view base, const std::optional<std::string>& locationId);

}  // namespace vx
