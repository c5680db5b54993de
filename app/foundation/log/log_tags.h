/*
 * Gives the topics of the console diagnostics as compile-time string views, to be passed to
 * logLine as its first argument. Each one views a string literal, so it stays valid for the whole
 * run and needs no allocation. Being inline, each constant is one object however many source files
 * include the header. The version is plain text inside the tag: nothing here parses, compares or
 * orders it.
 */
#pragma once

#include <string_view>

// The versioned topic tags of the console diagnostics, without their brackets:
// vx::logLine(log_tags::kModeTraceV1, "...") prints "[mode_trace.v1] ...".
// A new version of a line's layout gets a new tag; old tags stay for the lines that still use them.
namespace vx::log_tags {

// The string is what reaches the log, not the constant's name. Renaming a constant leaves the
// output unchanged, while editing its string changes what a search or filter of the logs has to
// look for.
inline constexpr std::string_view kAccountAuthV1 = "account_auth.v1";
inline constexpr std::string_view kAccountGateV1 = "account_gate.v1";
inline constexpr std::string_view kActionV1 = "action.v1";
inline constexpr std::string_view kApiClientV1 = "api_client.v1";
inline constexpr std::string_view kConfigCacheV1 = "config_cache.v1";
inline constexpr std::string_view kConfigCacheGateV1 = "config_cache_gate.v1";
// Tags that differ only in their version are separate constants with no link between them. Nothing
// maps v1 to v2 or v4, so a line whose layout changes must also name the new constant where it is
// logged.
inline constexpr std::string_view kConfigFetchBoundV1 = "config_fetch_bound.v1";
inline constexpr std::string_view kConfigFetchBoundV2 = "config_fetch_bound.v2";
inline constexpr std::string_view kConfigFetchBoundV4 = "config_fetch_bound.v4";
inline constexpr std::string_view kConfigIngressV1 = "config_ingress.v1";
inline constexpr std::string_view kConnectBudgetV1 = "connect_budget.v1";
inline constexpr std::string_view kConnectSpeedV1 = "connect_speed.v1";
inline constexpr std::string_view kConnectTraceV1 = "connect_trace.v1";
inline constexpr std::string_view kConnectedTruthV1 = "connected_truth.v1";
inline constexpr std::string_view kConnectedTruthV2 = "connected_truth.v2";
inline constexpr std::string_view kConnectedTruthV3 = "connected_truth.v3";
inline constexpr std::string_view kConsentClassV1 = "consent_class.v1";
// Version numbers need not start at 1 or follow each other without gaps, because each is just part
// of a distinct string.
inline constexpr std::string_view kCrossModeFetchBoundV2 = "cross_mode_fetch_bound.v2";
inline constexpr std::string_view kCrossModeFetchBoundV3 = "cross_mode_fetch_bound.v3";
inline constexpr std::string_view kDeepLinkV1 = "deep_link.v1";
inline constexpr std::string_view kEntitlementV1 = "entitlement.v1";
inline constexpr std::string_view kFalseErrorStateV1 = "false_error_state.v1";
inline constexpr std::string_view kFullvpnConfigCacheV1 = "fullvpn_config_cache.v1";
inline constexpr std::string_view kFullvpnDnsSplitV1 = "fullvpn_dns_split.v1";
inline constexpr std::string_view kFullvpnMtuV1 = "fullvpn_mtu.v1";
inline constexpr std::string_view kFullvpnMuxV1 = "fullvpn_mux.v1";
inline constexpr std::string_view kFullvpnMuxV2 = "fullvpn_mux.v2";
inline constexpr std::string_view kFullvpnMuxV3 = "fullvpn_mux.v3";
inline constexpr std::string_view kFullvpnPrepareV1 = "fullvpn_prepare.v1";
inline constexpr std::string_view kFullvpnReserveV2 = "fullvpn_reserve.v2";
inline constexpr std::string_view kFullvpnReserveV3 = "fullvpn_reserve.v3";
inline constexpr std::string_view kLateCandidateV1 = "late_candidate.v1";
inline constexpr std::string_view kModeIdentityV1 = "mode_identity.v1";
inline constexpr std::string_view kModeTraceV1 = "mode_trace.v1";
// A search for the bare topic "net_recovery" finds the lines of all four versions; adding the
// version, as in "net_recovery.v5", narrows it to one layout.
inline constexpr std::string_view kNetRecoveryV1 = "net_recovery.v1";
inline constexpr std::string_view kNetRecoveryV5 = "net_recovery.v5";
inline constexpr std::string_view kNetRecoveryV6 = "net_recovery.v6";
inline constexpr std::string_view kNetRecoveryV7 = "net_recovery.v7";
inline constexpr std::string_view kProfileApiV1 = "profile_api.v1";
inline constexpr std::string_view kPromoLoginV1 = "promo_login.v1";
// The order of the constants has no effect, as they are used by name and not by position.
inline constexpr std::string_view kPoolTruthV3 = "pool_truth.v3";
inline constexpr std::string_view kPoolTruthV5 = "pool_truth.v5";
inline constexpr std::string_view kPoolTruthV7 = "pool_truth.v7";
inline constexpr std::string_view kPrepareRetryV2 = "prepare_retry.v2";
inline constexpr std::string_view kQaFaultV1 = "qa_fault.v1";
inline constexpr std::string_view kQaFaultV2 = "qa_fault.v2";
inline constexpr std::string_view kQaFaultV3 = "qa_fault.v3";
inline constexpr std::string_view kQaNodeOverrideV1 = "qa_node_override.v1";
inline constexpr std::string_view kScreensV1 = "screens.v1";
inline constexpr std::string_view kServerSelectV1 = "server_select.v1";
inline constexpr std::string_view kSessionRestoreV1 = "session_restore.v1";
inline constexpr std::string_view kSessionTransportV4 = "session_transport.v4";
inline constexpr std::string_view kSessionTruthV1 = "session_truth.v1";
inline constexpr std::string_view kSessionTruthV2 = "session_truth.v2";
inline constexpr std::string_view kSettingsStoreV1 = "settings_store.v1";
inline constexpr std::string_view kTrafficTruthV1 = "traffic_truth.v1";
inline constexpr std::string_view kUpdateCheckV1 = "update_check.v1";
inline constexpr std::string_view kTunnelProbeV1 = "tunnel_probe.v1";
inline constexpr std::string_view kWinDnsNrptV1 = "win_dns_nrpt.v1";
inline constexpr std::string_view kWinHealthLogV1 = "win_health_log.v1";
inline constexpr std::string_view kVpnExceptionsV1 = "vpn_exceptions.v1";
inline constexpr std::string_view kWinPathTruthV1 = "win_path_truth.v1";

// Failures that would otherwise be lost: a detached task's exception, a provider that could not rebuild.
inline constexpr std::string_view kTaskErrorV1 = "task_error.v1";
inline constexpr std::string_view kProviderErrorV1 = "provider_error.v1";
// The process-wide network at shutdown.
inline constexpr std::string_view kHttpV1 = "http.v1";

}  // namespace vx::log_tags
