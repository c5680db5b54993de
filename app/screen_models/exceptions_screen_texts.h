#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/connection/state/connection_status.h"
#include "app/connection/state/vpn_mode.h"
#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_catalog.h"
#include "app/exceptions/vpn_exceptions_settings.h"

namespace vx {

// How the last re-apply of the exceptions to the running tunnel ended.
enum class ExceptionsApplyResult { notConnected, alreadyApplied, applied, rolledBack, failed, busy };

struct ExceptionsPanelInput {
    bool applying = false;
    VpnMode mode = VpnMode::off;
    ConnectionStatus connection = ConnectionStatus::disconnected;
    std::optional<VpnExceptionRules> desired;
    std::optional<VpnExceptionRules> applied;  // what the running Full VPN tunnel carries
    std::optional<HeldBack> held;
    std::optional<ExceptionsApplyResult> lastOutcome;
};

enum class PanelColour { cyan, grey, green, amber };

struct ExceptionsPanel {
    std::string title;
    PanelColour colour = PanelColour::grey;
    std::optional<std::string> reconnectLine;
    std::optional<std::string> outcomeLine;
    std::optional<std::string> button;  // "ПРИМЕНИТЬ" or "ПОВТОРИТЬ"

    bool operator==(const ExceptionsPanel&) const = default;
};

struct ServiceTile {
    std::string id;
    std::string title;
    bool isNew = false;
    std::vector<std::string> lines;
    bool on = false;
    bool switchEnabled = false;

    bool operator==(const ServiceTile&) const = default;
};

struct OwnTile {
    std::string id;
    std::string title;
    std::string subtitle;
    bool on = false;
    bool switchEnabled = false;
};

namespace exceptions_texts {

inline constexpr const char* kNothingFound = "Ничего не найдено.";
inline constexpr const char* kNotEligible = "Исключения VPN пока недоступны для этого аккаунта.";
inline constexpr const char* kProgramPickerUnavailable = "Выбор приложения здесь недоступен.";
// The add-site dialog held an address when its screen closed (a link brought another screen in
// front): nothing was added, and the user is told so.
std::string siteNotAdded(const std::string& typed);
// The native file dialog's one group: programs only.
inline constexpr const char* kProgramFilter = "Программа (*.exe)";

// "none" for no rules or empty ones, else their fingerprint.
std::string fingerprintOf(const std::optional<VpnExceptionRules>& rules);
// "сайтов — 2, приложений — 1"; empty for empty rules.
std::string countOf(const VpnExceptionRules& rules);
ExceptionsPanel panel(const ExceptionsPanelInput& input);

// The catalog without hidden services, filtered by the trimmed, lower-cased query against the
// title, the search words and the domains as shown.
std::vector<const CatalogService*> visibleServices(const VpnExceptionsCatalog& catalog,
                                                   const VpnExceptionsSettings& settings, const std::string& query);
ServiceTile serviceTile(const CatalogService& service, const VpnExceptionsSettings& settings,
                        const std::vector<std::string>& newIds);
OwnTile siteTile(const CustomSite& site, const VpnExceptionsSettings& settings);
OwnTile siteTile(const CustomSite& site, bool masterOn);
// Until the first existence check has ended a program shows its path, not "file not found".
OwnTile programTile(const CustomApp& app, const VpnExceptionsSettings& settings, const std::set<std::string>& installed,
                    bool installedChecked);
// `missing`: its file was looked for and not found.
OwnTile programTile(const CustomApp& app, bool masterOn, bool missing);

}  // namespace exceptions_texts
}  // namespace vx
