#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QCoro/QCoroTask>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_catalog.h"
#include "app/exceptions/vpn_exceptions_platform.h"
#include "app/exceptions/vpn_exceptions_settings.h"
#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"
#include "app/exceptions_runtime/windows_folder_source.h"
#include "app/foundation/time/clock.h"
#include "app/providers/provider_container.h"

namespace vx {

class UserStorage;

// How the account's verdict is fetched; none when there is no verdict. Never fails.
using EligibilityFetch = std::function<QCoro::Task<std::optional<VpnExceptionsEligibility>>(std::string account)>;

// The one shared entry to the exceptions feature outside its screen, one per process: the user's
// settings as last loaded or stored, whether the signed-in account may use exceptions, the rules
// the last started tunnel carries, and which rules a connect starts with. UI thread only.
class VpnExceptionsRuntime {
public:
    using Duration = Clock::Duration;

    static constexpr Duration kConnectEligibilityAge = std::chrono::hours(6);
    static constexpr Duration kScreenEligibilityAge = std::chrono::seconds(60);

    struct Services {
        std::shared_ptr<Clock> clock;
        EligibilityFetch eligibilityFetch;
        std::shared_ptr<WindowsFolderSource> windowsFolder;  // none: "c:\windows"
    };

    explicit VpnExceptionsRuntime(Services services);

    VpnExceptionsPlatform platform() const { return _platform; }
    const VpnExceptionsCatalog& catalog() const { return *_catalog; }
    const VpnExceptionsSettings& settings() const { return _settings; }
    bool accountEligible() const { return _accountEligible; }
    const std::optional<VpnExceptionsEligibility>& eligibility() const { return _eligibility; }
    const std::optional<VpnExceptionRules>& startedRules() const { return _startedRules; }
    std::optional<std::string> windowsFolder() const;

    // Learns the Windows folder (when there is a source), then reads the stored eligibility,
    // started rules and settings, initialising the catalog defaults once for an eligible account.
    // A failed first write of those defaults is logged and the defaults are used from memory.
    QCoro::Task<VpnExceptionsSettings> load(std::shared_ptr<UserStorage> storage);
    // The settings are current at once; a write that fails takes them back and fails the caller.
    QCoro::Task<> save(std::shared_ptr<UserStorage> storage, VpnExceptionsSettings settings);
    QCoro::Task<> noteStarted(std::shared_ptr<UserStorage> storage, std::optional<VpnExceptionRules> rules);

    std::optional<VpnExceptionRules> desiredRules() const;
    // The desired rules, unless they are the ones that broke a connect: then the held-back rules.
    std::optional<VpnExceptionRules> rulesForConnect() const;

    // Fetches a new verdict when the stored one is older than `maxAge`; true when the account's
    // verdict changed. Refreshes that overlap share one fetch.
    QCoro::Task<bool> refreshEligibility(std::shared_ptr<UserStorage> storage, Duration maxAge);

    // "none" for no rules or empty rules, else their fingerprint.
    static std::string fingerprintOf(const std::optional<VpnExceptionRules>& rules);

private:
    struct Refresh;
    QCoro::Task<bool> _fetchAndStore(std::shared_ptr<UserStorage> storage, std::string account,
                                     std::optional<VpnExceptionsEligibility> previous);

    Services _services;
    VpnExceptionsPlatform _platform = VpnExceptionsPlatform::windows;
    const VpnExceptionsCatalog* _catalog;
    VpnExceptionsSettings _settings;
    std::uint64_t _settingsVersion = 0;  // rises with every change of `_settings`
    bool _accountEligible = false;
    std::optional<VpnExceptionsEligibility> _eligibility;
    std::optional<VpnExceptionRules> _startedRules;
    std::optional<std::set<std::string>> _installedPackages;  // phone only
    std::shared_ptr<Refresh> _eligibilityInFlight;
};

// The process's one runtime; its eligibility fetch asks the backend's client-features endpoint.
extern const Provider<std::shared_ptr<VpnExceptionsRuntime>> vpnExceptionsRuntimeProvider;

}  // namespace vx
