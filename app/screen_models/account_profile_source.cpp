/*
 * Feeds the profile screens and the personal cabinet from the account's services.
 * AccountProfileSource awaits one client call per method and copies the reply into the screen-side
 * types of ProfileSource, so the screens don't depend on the client's own structures.
 * cabinetServicesFrom builds a bundle of callbacks over the container; most of them look their
 * provider up when called, while the clock, the device description and the exit services are taken
 * once, when the bundle is built.
 */
#include "app/screen_models/account_profile_source.h"

#include "app/account/access_providers.h"
#include "app/account/profile_api.h"
#include "app/core_client/vpn_core.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/screen_links.h"
#include "app/settings/storage_providers.h"

namespace vx {

AccountProfileSource::AccountProfileSource(std::shared_ptr<ProfileSecondaryApi> profile,
                                           std::shared_ptr<ReferralApi> referral)
    : _profile(std::move(profile)), _referral(std::move(referral)) {}

// Both clients are read once, here; the source then keeps these two instances and does not go back
// to the container for them.
std::shared_ptr<ProfileSource> AccountProfileSource::from(ProviderContainer& container) {
    return std::make_shared<AccountProfileSource>(container.read(profileSecondaryApiProvider),
                                                  container.read(referralApiProvider));
}

QCoro::Task<ProfileSource::Devices> AccountProfileSource::devices(std::optional<std::string> token) {
    // The method uses its own shared pointer from here on, not `this`: the source may be dropped
    // during the wait and the client still lives until the reply is in. The other methods do the
    // same.
    const std::shared_ptr<ProfileSecondaryApi> api = _profile;
    const DevicesResult result = co_await api->devices(std::move(token));
    // `ok` travels beside the items instead of being turned into an exception, so the caller has
    // to check it to tell a failed call from an account with no devices.
    Devices out{.items = {}, .ok = result.ok};
    for (const DeviceItem& item : result.items) {
        out.items.push_back({item.model, item.platform, item.osVersion, item.current, item.lastSeen});
    }
    co_return out;
}

QCoro::Task<ProfileSource::History> AccountProfileSource::history(std::optional<std::string> token) {
    const std::shared_ptr<ProfileSecondaryApi> api = _profile;
    const SubscriptionHistoryResult result = co_await api->history(std::move(token));
    History out{.items = {}, .ok = result.ok};
    for (const SubscriptionHistoryItem& item : result.items) out.items.push_back({item.date, item.event, item.expiry});
    co_return out;
}

QCoro::Task<std::optional<ProfileSource::NotificationPrefs>> AccountProfileSource::notificationPrefs(
    std::optional<std::string> token) {
    const std::shared_ptr<ProfileSecondaryApi> api = _profile;
    // Inside this class the plain name NotificationPrefs means the type inherited from
    // ProfileSource; `vx::` picks the client's type of the same name. The referral types below are
    // told apart the same way.
    const std::optional<vx::NotificationPrefs> prefs = co_await api->getNotificationPrefs(std::move(token));
    // No answer stays no answer: filling in default switches here would show the user settings
    // that were never read.
    if (!prefs) co_return std::nullopt;
    co_return NotificationPrefs{prefs->subscriptionExpiryReminders, prefs->marketingNews};
}

QCoro::Task<bool> AccountProfileSource::setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs) {
    const std::shared_ptr<ProfileSecondaryApi> api = _profile;
    co_return co_await api->setNotificationPrefs(
        std::move(token), vx::NotificationPrefs{prefs.subscriptionExpiryReminders, prefs.marketingNews});
}

QCoro::Task<ProfileSource::ReferralStatus> AccountProfileSource::referralStatus(std::optional<std::string> token) {
    const std::shared_ptr<ReferralApi> api = _referral;
    const vx::ReferralStatus s = co_await api->status(std::move(token));
    ReferralStatus out;
    out.ok = s.ok;
    out.programLive = s.programLive;
    out.role = s.role;
    out.isSenior = s.isSenior;
    out.availableKopecks = s.availableKopecks;
    out.pendingKopecks = s.pendingKopecks;
    out.onReviewKopecks = s.onReviewKopecks;
    out.withdrawnKopecks = s.withdrawnKopecks;
    out.usedForServiceKopecks = s.usedForServiceKopecks;
    out.directClients = s.directClients;
    out.payingClients = s.payingClients;
    out.invitedPartners = s.invitedPartners;
    out.teamPayingClients = s.teamPayingClients;
    const vx::SeniorProgress& p = s.seniorProgress;
    // Filled by position, so the order must match the fields of the target struct: each reached
    // count is followed by the count needed. Swapped neighbours of the same type would still
    // compile.
    out.seniorProgress = {p.directPayingClients, p.needDirectPayingClients, p.activePartners, p.needActivePartners,
                          p.partnersWithSales,   p.needPartnersWithSales,   p.blocked};
    out.clientUrl = s.clientUrl;
    out.partnerUrl = s.partnerUrl;
    out.cashoutEnabled = s.cashoutEnabled;
    out.walletCreditEnabled = s.walletCreditEnabled;
    out.cashoutMinKopecks = s.cashoutMinKopecks;
    out.directPct = s.directPct;
    out.teamFirstPct = s.teamFirstPct;
    out.teamRenewalPct = s.teamRenewalPct;
    out.smartKopecks = s.smartKopecks;
    out.fullKopecks = s.fullKopecks;
    co_return out;
}

QCoro::Task<ProfileSource::ReferralHistory> AccountProfileSource::referralHistory(std::optional<std::string> token) {
    const std::shared_ptr<ReferralApi> api = _referral;
    const vx::ReferralHistory h = co_await api->history(std::move(token));
    ReferralHistory out{.items = {}, .programLive = h.programLive, .ok = h.ok};
    for (const vx::ReferralEvent& e : h.items) {
        // An absent level, source or reason becomes an empty string, so the screen can't tell it
        // from one that came back empty. This list is positional as well.
        out.items.push_back({e.type, e.amountKopecks, e.createdAt, e.level.value_or(""), e.state,
                             e.source.value_or(""), e.reason.value_or("")});
    }
    co_return out;
}

PersonalCabinetServices cabinetServicesFrom(ProviderContainer& container, std::function<void(std::string)> copyText) {
    // The callbacks hold this bare pointer, so the container must outlive the returned services.
    // Captures belong to the lambda object, not to the coroutine's frame; each coroutine below
    // therefore uses `c` only before its first wait and works on locals or the awaited result
    // afterwards.
    ProviderContainer* const c = &container;
    return {
        .storage = [c]() -> QCoro::Task<std::shared_ptr<UserStorage>> { co_return co_await c->future(userStorageProvider); },
        .reloadStorage = [c] { c->invalidate(userStorageProvider); },
        .status = [c]() -> QCoro::Task<std::optional<CabinetStatus>> {
            const SubscriptionStatus s = co_await c->future(subscriptionStatusProvider);
            // Any tier other than full or smart ends up as none.
            const CabinetTier tier = s.tier == SubscriptionTier::full    ? CabinetTier::full
                                     : s.tier == SubscriptionTier::smart ? CabinetTier::smart
                                                                         : CabinetTier::none;
            co_return CabinetStatus{tier, s.note, s.expiresAt, s.isTrial};
        },
        .watchStatus = [c](std::function<void()> changed) {
            // Two sources feed one callback: a change of the status or of the profile capabilities
            // calls `changed`, which gets no value, so the receiver reads the status again itself.
            // The returned subscription's callback shares ownership of both listeners and cancels
            // them together.
            auto status = std::make_shared<Subscription>(
                c->listen(subscriptionStatusProvider, [changed](const AsyncValue<SubscriptionStatus>&) { changed(); }));
            auto capabilities = std::make_shared<Subscription>(
                c->listen(profileCapabilitiesProvider, [changed](const ProfileCapabilities&) { changed(); }));
            return Subscription([status, capabilities] {
                status->cancel();
                capabilities->cancel();
            });
        },
        .logPath = [c]() -> QCoro::Task<std::optional<std::string>> {
            const std::shared_ptr<VpnCoreApi> core = c->read(vpnCoreProvider);
            co_return co_await core->logPath();
        },
        .missingLog = [c]() -> QCoro::Task<std::optional<std::string>> {
            // The shared pointer is a local so that the core outlives the wait; only the `missing`
            // part of the session log is passed on.
            const std::shared_ptr<VpnCoreApi> core = c->read(vpnCoreProvider);
            co_return (co_await core->sessionLog()).missing;
        },
        .device = DeviceDescription::thisComputer(),
        .clock = container.read(clockProvider),
        .exit = AccountExitServices::from(container),
        .copyText = std::move(copyText),
        .supportLines = [c] {
            // Takes whatever the status provider holds at this moment, without waiting for a load,
            // so the support text can be built at once even when there is no value yet.
            const AsyncValue<SubscriptionStatus> latest = c->read(subscriptionStatusProvider);
            const std::shared_ptr<Clock> clock = c->read(clockProvider);
            // The offset is asked for each moment being printed, not fixed once, because a
            // daylight-saving change can make two dates differ.
            return buildSupportContextLines(PersonalCabinetModel::kModeLabel, latest.valueOrNull(),
                                            [clock](auto at) { return clock->localOffset(at); });
        },
        .supportUrl = std::string(screen_links::kSupportChat),
    };
}

}  // namespace vx
