#pragma once
// The method channel "veltrix.vpn/core" between the application and the native core host: one
// call, one reply, standard method codec. The host answers every method of kMethods (a method
// it does not know answers not-implemented) on its window thread, before it returns.

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace vx::contract::core {

inline constexpr std::string_view kChannel = "veltrix.vpn/core";

// Methods, with what they take and answer. Commands: prepare (-> true), start (the configuration
// text -> true once the core has it), stop (-> true once the core has ended). Queries: status
// (-> the last event state), isOurVpnRunning (-> bool), queryVpnState (-> bool, followed by a
// "network_lost" event when true), dnsPolicyState (-> a kDnsRule* text), registeredBrowsers
// (-> list of texts), logPath (-> text, "" before the first start; the error reply kNoSessionLog
// with the reason when the latest start could make no log), windowsFolder (-> the shell's
// known folder of Windows as text, null when the host cannot tell). Notes to the session log,
// answered without a value: noteStopCause (a map), noteHealth (a text).
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kStop = "stop";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kIsOurVpnRunning = "isOurVpnRunning";
inline constexpr std::string_view kQueryVpnState = "queryVpnState";
inline constexpr std::string_view kDnsPolicyState = "dnsPolicyState";
inline constexpr std::string_view kRegisteredBrowsers = "registeredBrowsers";
inline constexpr std::string_view kLogPath = "logPath";
inline constexpr std::string_view kWindowsFolder = "windowsFolder";
inline constexpr std::string_view kNoteStopCause = "noteStopCause";
inline constexpr std::string_view kNoteHealth = "noteHealth";

inline constexpr std::array<std::string_view, 12> kMethods = {
    kPrepare,         kStart,         kStop,           kStatus,
    kIsOurVpnRunning, kQueryVpnState, kDnsPolicyState, kRegisteredBrowsers,
    kLogPath,         kWindowsFolder, kNoteStopCause,  kNoteHealth};

inline constexpr std::string_view kNoSessionLog = "no_session_log";

// The error replies of "start": kStartFailed with the host's failure text, or kBadPayload
// (channel_errors.h) with kConfigurationTextExpected when the argument is no text.
inline constexpr std::string_view kStartFailed = "start_failed";
inline constexpr std::string_view kConfigurationTextExpected = "expected JSON config string";

// The argument of "noteStopCause": the map {kCauseKey: text, kActionKey: 32-bit integer}. The
// host logs only the causes of kLoggedStopCauses, and only with an action that is an int32 value
// (the standard codec sends a number that fits in 32 bits as one).
inline constexpr std::string_view kCauseKey = "cause";
inline constexpr std::string_view kActionKey = "action";

inline constexpr std::string_view kStopCauseUser = "user";
inline constexpr std::string_view kStopCauseRecovery = "recovery";
inline constexpr std::string_view kStopCauseAutomatic = "automatic";
inline constexpr std::string_view kStopCauseFullStartFailed = "full_start_failed";
inline constexpr std::string_view kStopCauseFullDatapathUnverified = "full_datapath_unverified";

inline constexpr std::array<std::string_view, 5> kLoggedStopCauses = {
    kStopCauseUser, kStopCauseRecovery, kStopCauseAutomatic, kStopCauseFullStartFailed,
    kStopCauseFullDatapathUnverified};

// The answers of "dnsPolicyState": the outcome of the DNS rule of the current or last session.
inline constexpr std::string_view kDnsRuleNone = "none";
inline constexpr std::string_view kDnsRuleInstalled = "installed";
inline constexpr std::string_view kDnsRuleNoTunnelDns = "no_tunnel_dns";
inline constexpr std::string_view kDnsRulePolicyManaged = "policy_managed";
inline constexpr std::string_view kDnsRuleForeignDotRule = "foreign_dot_rule";
inline constexpr std::string_view kDnsRuleFailed = "failed";

// The argument of "noteHealth": a text the host logs under "[health]" only when it has 1 to
// kMaxHealthNoteBytes bytes, each of them a health-note character. The application replaces
// every other character (each UTF-16 code unit) by kHealthNoteReplacement and sends at most
// kMaxSentHealthNoteLength characters, so every non-empty note it sends is logged.
inline constexpr std::string_view kHealthNotePunctuation = " _=.:,()/-";
inline constexpr char kHealthNoteReplacement = '_';
inline constexpr std::size_t kMaxHealthNoteBytes = 240;
inline constexpr std::size_t kMaxSentHealthNoteLength = 200;

// An ASCII letter or digit or one of kHealthNotePunctuation.
constexpr bool isHealthNoteCharacter(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
  return c < 0x80 && kHealthNotePunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

static_assert(kMaxSentHealthNoteLength <= kMaxHealthNoteBytes, "a sent note is always logged");
static_assert(isHealthNoteCharacter(static_cast<unsigned char>(kHealthNoteReplacement)));

// "start": the configuration text may have at most kMaxConfigurationBytes bytes; the host waits
// at most kConfigurationWriteLimit for the core to take it, then answers. The application waits
// kStartConfirmLimit from the send for the "running" event; the host's answer comes well within.
inline constexpr std::size_t kMaxConfigurationBytes = 4194304;
inline constexpr std::chrono::milliseconds kConfigurationWriteLimit{5000};
inline constexpr std::chrono::milliseconds kStartConfirmLimit{12000};
static_assert(kConfigurationWriteLimit < kStartConfirmLimit);

// "stop": the host waits at most kCoreExitLimit for the core to end before it lets the job
// object end it; then it answers.
inline constexpr std::chrono::milliseconds kCoreExitLimit{8000};

}  // namespace vx::contract::core
