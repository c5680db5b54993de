/*
 * Keeps the exceptions state in memory and decides which rules a connect gets, with the user
 * storage as the lasting copy. load fills the members from storage, save and noteStarted change
 * memory first and then write, and desiredRules and rulesForConnect compute from memory without
 * waiting. refreshEligibility writes a new verdict to storage only, so a load has to follow before
 * `_accountEligible` and the rules reflect it. Until a load has found an eligible account, no
 * rules are given and started rules are not recorded.
 */
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"

#include "app/exceptions/vpn_exception_refusal.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "app/exceptions_runtime/builtin_exceptions_catalog.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/time/saturating_time.h"
#include "app/settings/user_storage.h"

namespace vx {
namespace {

// The store's chat id when it is a usable account, trimmed.
std::optional<std::string> usableAccount(const UserStorage& storage) {
    const std::optional<std::string> chatId = storage.account().chatId();
    if (!chatId || !isValidChatId(*chatId)) return std::nullopt;
    return trimmedText(*chatId);
}

}  // namespace

// One fetch shared by overlapping callers. `result` must be set before `done` completes, because
// waiters read it as soon as they resume. Shared ownership keeps it alive for them after the
// runtime has dropped its pointer.
struct VpnExceptionsRuntime::Refresh {
    CompletionGate done;
    Outcome<bool> result;
};

VpnExceptionsRuntime::VpnExceptionsRuntime(Services services)
    : _services(std::move(services)), _catalog(&builtinExceptionsCatalog()) {}

std::optional<std::string> VpnExceptionsRuntime::windowsFolder() const {
    return _services.windowsFolder ? _services.windowsFolder->windowsFolder() : std::nullopt;
}

QCoro::Task<VpnExceptionsSettings> VpnExceptionsRuntime::load(std::shared_ptr<UserStorage> storage) {
    // First, so the screen's check and the connect's rules both use the folder the host names.
    if (const std::shared_ptr<WindowsFolderSource> source = _services.windowsFolder) {
        co_await source->learn();
    }
    const VpnExceptionsRecords records = storage->vpnExceptions();
    const std::optional<VpnExceptionsEligibility> stored = VpnExceptionsEligibility::decode(records.eligibilityJson());
    // A verdict stored for another account fails allows, so after a change of account the feature
    // stays closed until a verdict for the new one is stored and loaded.
    _accountEligible = stored && stored->allows(storage->account().chatId());
    _eligibility = _accountEligible ? stored : std::nullopt;

    if (const std::optional<std::string> started = records.startedJson()) {
        const Json parsed = decodeUntrustedJson(*started).value_or(Json(Json::value_t::discarded));
        if (!parsed.is_discarded()) {
            std::optional<VpnExceptionRules> rules = VpnExceptionRules::fromJson(parsed);
            // Empty rules become none, so the "{}" that noteStarted writes for a tunnel without
            // exceptions reads back as no started rules. Text that is not JSON leaves the earlier
            // value in place.
            _startedRules = rules && !rules->empty() ? rules : std::nullopt;
        }
    }

    VpnExceptionsSettings settings = VpnExceptionsSettings::decode(records.listJson());
    // A set catalog version marks settings that were initialised before, which keeps the defaults
    // from being applied again over the user's own choices.
    if (_accountEligible && !settings.initializedCatalogVersion) {
        settings = initializeDefaults(settings, _eligibility->defaultsOn, *_catalog);
        // Set before the write suspends, so a connect that starts meanwhile already uses the
        // defaults.
        _settings = settings;
        ++_settingsVersion;
        Outcome<void> written = co_await settle(storage->vpnExceptions().setListJson(settings.encode()));
        if (written.failed()) {
            // Still the user's defaults; the next load writes them again.
            logLine(log_tags::kVpnExceptionsV1,
                    "the initial settings could not be stored: " + describeException(written.error()));
        }
    }
    _settings = settings;
    ++_settingsVersion;
    co_return settings;
}

QCoro::Task<> VpnExceptionsRuntime::save(std::shared_ptr<UserStorage> storage, VpnExceptionsSettings settings) {
    const VpnExceptionsSettings before = _settings;
    _settings = settings;
    // The version tells a failed write whether its settings are still the current ones. If save A
    // takes version 5 and save B takes 6 while A is being written, a failure of A finds 6, not 5,
    // and leaves B's settings alone.
    const std::uint64_t version = ++_settingsVersion;
    Outcome<void> written = co_await settle(storage->vpnExceptions().setListJson(settings.encode()));
    if (written.failed()) {
        if (_settingsVersion == version) {
            // What is not stored is never what a connect uses.
            _settings = before;
            ++_settingsVersion;
        }
        // Passes the stored failure on to the caller, after memory has been put back.
        written.take();
    }
}

QCoro::Task<> VpnExceptionsRuntime::noteStarted(std::shared_ptr<UserStorage> storage,
                                                std::optional<VpnExceptionRules> rules) {
    if (!_accountEligible) {
        co_return;
    }
    if (rules && rules->empty()) rules.reset();
    _startedRules = rules;
    // No rules are written as "{}" instead of being skipped, since the rules of an earlier tunnel
    // would otherwise stay in storage and be loaded as the running ones.
    const std::string text = rules ? rules->toJson().dump() : std::string("{}");
    co_await storage->vpnExceptions().setStartedJson(text);
}

std::optional<VpnExceptionRules> VpnExceptionsRuntime::desiredRules() const {
    if (!_accountEligible) return std::nullopt;
    return buildExceptionRules(_settings, _installedPackages, _platform, *_catalog, windowsFolder());
}

std::optional<VpnExceptionRules> VpnExceptionsRuntime::rulesForConnect() const {
    if (!_accountEligible) return std::nullopt;
    std::optional<VpnExceptionRules> desired = desiredRules();
    const std::optional<HeldBack>& held = _settings.held;
    // The held-back rules apply only while the desired rules still have the fingerprint that
    // failed. Once an edit changes the fingerprint, the new rules get their own try at connecting.
    if (!held || fingerprintOf(desired) != held->failed) return desired;
    // Held-back rules that contain a refused item are not used, and the desired ones are returned
    // instead.
    if (refusedExceptionItem(held->good)) return desired;
    if (held->good.empty()) return std::nullopt;
    return held->good;
}

std::string VpnExceptionsRuntime::fingerprintOf(const std::optional<VpnExceptionRules>& rules) {
    return rules && !rules->empty() ? rules->fingerprint() : std::string("none");
}

QCoro::Task<bool> VpnExceptionsRuntime::refreshEligibility(std::shared_ptr<UserStorage> storage, Duration maxAge) {
    const std::optional<std::string> account = usableAccount(*storage);
    if (!account) {
        co_return false;
    }
    std::optional<VpnExceptionsEligibility> stored =
        VpnExceptionsEligibility::decode(storage->vpnExceptions().eligibilityJson());
    // Another account's record counts as none: its age must not stop the fetch, and the first
    // verdict for this account is then reported as a change.
    if (stored && stored->account != *account) stored.reset();
    // The limit itself is already too old: with a `maxAge` of 60 seconds, a verdict aged 59
    // seconds is kept and one aged 60 is fetched again.
    if (stored && stored->at && saturatingSpan(_services.clock->utcNow(), *stored->at) < maxAge) {
        co_return false;
    }
    // Nothing suspends between this check and setting `_eligibilityInFlight` below, so two callers
    // cannot both start a fetch.
    if (const std::shared_ptr<Refresh> running = _eligibilityInFlight) {
        co_await running->done.wait();
        Outcome<bool> shared = running->result;
        co_return shared.take();
    }
    const auto refresh = std::make_shared<Refresh>();
    _eligibilityInFlight = refresh;
    // settle holds a failure as a value, so the gate below is completed either way and waiters are
    // not left suspended.
    refresh->result = co_await settle(_fetchAndStore(storage, *account, std::move(stored)));
    // Cleared before the gate completes, because complete() resumes waiters inside the call, and
    // one that refreshes again must start a new fetch, not join this finished one.
    if (_eligibilityInFlight == refresh) _eligibilityInFlight.reset();
    refresh->done.complete();
    Outcome<bool> mine = refresh->result;
    co_return mine.take();
}

QCoro::Task<bool> VpnExceptionsRuntime::_fetchAndStore(std::shared_ptr<UserStorage> storage, std::string account,
                                                       std::optional<VpnExceptionsEligibility> previous) {
    const EligibilityFetch fetch = _services.eligibilityFetch;
    const std::optional<VpnExceptionsEligibility> answer = co_await fetch(account);
    // The account is read again because the user may have signed out or switched during the fetch,
    // and the old account's verdict must not be stored for the new one.
    if (!answer || answer->account != account || usableAccount(*storage) != account) {
        co_return false;  // no verdict, or one for an account that is no longer signed in
    }
    co_await storage->vpnExceptions().setEligibilityJson(answer->encode());
    // A first verdict counts as a change even when it is off. The time is left out of the
    // comparison, so a mere renewal returns false.
    co_return !previous || previous->enabled != answer->enabled || previous->defaultsOn != answer->defaultsOn;
}

}  // namespace vx
