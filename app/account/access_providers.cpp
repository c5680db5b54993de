/*
 * Turns the backend's answer about an account's Full VPN access into what the screens read: the
 * verdict, its expiry, the remaining days, the subscription status and the profile capabilities.
 * One provider runs the probe and schedules its own repeats; the access provider awaits it, checks
 * that account and session are still the ones asked about, and writes definitive verdicts to the
 * store. Expiry, days and status derive from those two, and the entitlement request is made only
 * when the verdict alone does not settle the status. The recheck counters live in providers of
 * their own, because each recomputation starts the probe's coroutine afresh and would lose a local
 * count.
 */
#include "app/account/access_providers.h"

#include "app/backend/backend_providers.h"
#include "app/backend/full_vpn_config_api.h"
#include "app/backend/session_rejected_provider.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/saturating_time.h"
#include "app/foundation/time/wall_clock_timer.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "app/settings/write_or_log.h"

namespace vx {
namespace {

// Null while the storage provider holds no value, so callers have to test the pointer before using
// it.
std::shared_ptr<UserStorage> currentStore(const AsyncValue<std::shared_ptr<UserStorage>>& storage) {
    const std::shared_ptr<UserStorage>* store = storage.valueOrNull();
    return store ? *store : nullptr;
}

std::optional<std::string> chatIdOf(const std::shared_ptr<UserStorage>& store) {
    return store ? store->account().chatId() : std::nullopt;
}

// Computes the provider again at the next turn of the event loop, if this computation still counts.
void recomputeLater(const ProviderRef& ref) {
    ref.container().post([ref] {
        // Tested when the posted call runs, not when it is posted: the provider may be disposed of
        // in between.
        if (ref.alive()) ref.invalidateSelf();
    });
}

void resetForAsked(PreparingRecheckCount& count, const std::optional<std::string>& chatId, std::int64_t generation) {
    // The count survives only while the same account is asked about under the same session
    // generation. A new counter holds no generation, so its first use resets it; after 3 attempts
    // under generation 4, a call with generation 5 starts again from 0.
    if (count.chatId == chatId && count.generation == generation) return;
    count.chatId = chatId;
    count.generation = generation;
    count.attempts = 0;
}

// A grant holds until its expiry; then the backend says what holds now, so a program left running
// stops showing an access that has ended. The wait runs on the wall clock: a machine asleep past the
// expiry, or a clock set forward, is not left showing the grant for that much more awake time.
void reaskAtExpiry(const ProviderRef& ref, const std::shared_ptr<Clock>& clock,
                   std::optional<std::chrono::system_clock::time_point> expiresAt, PreparingRecheckCount& lapsed) {
    // Without an expiry there is no moment to wait for, so no timer is set.
    if (!expiresAt) {
        lapsed.attempts = 0;
        return;
    }
    const auto now = clock->utcNow();
    std::chrono::system_clock::time_point at;
    // With an expiry of 12:00:00 and a clock at 11:00:00, the next question is asked at 12:00:01,
    // and the count of lapsed answers starts over.
    if (*expiresAt > now) {
        lapsed.attempts = 0;
        // A moment past, so the backend no longer counts it as running.
        at = saturatingLater(*expiresAt, std::chrono::system_clock::duration(std::chrono::seconds(1)));
    } else {
        // Given past its expiry (this clock runs ahead of the backend's): asked again, less often each time.
        at = saturatingLater(now, std::chrono::system_clock::duration(lapsedGrantRecheckDelay(lapsed.attempts)));
        // Raised after the delay was taken, so the first lapsed answer waits
        // lapsedGrantRecheckDelay(0) and the second lapsedGrantRecheckDelay(1).
        ++lapsed.attempts;
    }
    // The handle is shared with the dispose callback, which keeps it after this function returns
    // and cancels the wait with the computation that set it.
    auto timer = std::make_shared<TimerHandle>(atUtc(*clock, at, [ref] {
        if (ref.alive()) ref.invalidateSelf();
    }));
    ref.onDispose([timer] { timer->cancel(); });
}

// The backend's verdict is what the screens show, stored or not.
QCoro::Task<> recordVerdict(std::shared_ptr<UserStorage> store, FullVpnAccess access,
                            std::optional<std::string> expiresAt) {
    const bool granted = access == FullVpnAccess::granted;
    co_await writeOrLog(store->access().setGranted(granted, std::move(expiresAt)), "the Full VPN access snapshot");
    // Issued configurations are dropped for any verdict but a grant. Callers must therefore pass
    // definitive answers only: a passing network failure recorded here would empty the cache.
    if (!granted) co_await writeOrLog(store->clearCache(), "the clearing of the issued Full VPN configurations");
}

// Probes the access once and arranges the next probe: by the session listener, by a recheck timer
// or by the expiry timer. The result is labelled with the account and generation it was asked for,
// which access() compares with the current ones.
QCoro::Task<FullVpnProbeResult> accessDetail(ProviderRef ref) {
    const std::shared_ptr<UserStorage> store = currentStore(ref.watch(userStorageProvider));
    const std::optional<std::string> chatId = chatIdOf(store);
    const FullVpnAccessFetch fetch = ref.read(fullVpnAccessFetchProvider);
    const std::shared_ptr<SessionBearer> bearer = ref.read(apiClientProvider)->bearer();
    const std::shared_ptr<Clock> clock = ref.read(clockProvider);
    // Taken before the request, so that a session change while it runs shows up as a different
    // number.
    const std::int64_t generation = bearer->generation();

    // Subscribed before the first suspension, so that a session change during the probe also leads
    // to a new computation.
    auto sessionWatch = std::make_shared<Subscription>(bearer->addListener([ref] { recomputeLater(ref); }));
    ref.onDispose([sessionWatch] { sessionWatch->cancel(); });

    // Compares the live account and generation with the captured ones; the probe receives it to
    // tell whether its answer still matters.
    auto isCurrent = [ref, store, chatId, bearer, generation] {
        return ref.alive() && chatIdOf(store) == chatId && bearer->generation() == generation;
    };
    const FullVpnProbeResult result = co_await probeFullVpnAccessDetailed(chatId, fetch, isCurrent, clock, ref.lifetime());
    // After disposal neither the counters nor new timers are touched; the labelled result is still
    // handed to whoever awaits it.
    if (!ref.alive()) co_return result.askedFor(generation, chatId);

    const std::shared_ptr<PreparingRecheckCount> count = ref.read(preparingRecheckCountProvider);
    resetForAsked(*count, chatId, generation);
    // When the generation has moved on, no timer is needed here: the session listener has already
    // asked for a new computation.
    if (rechecksLater(result.reason) && bearer->generation() == generation) {
        // An empty delay means the schedule offers no further recheck for this count. No timer is
        // set then, and the count stays as it is.
        if (const std::optional<std::chrono::seconds> delay = preparingRecheckDelay(count->attempts)) {
            ++count->attempts;
            auto timer = std::make_shared<TimerHandle>(clock->singleShot(*delay, [ref] {
                if (ref.alive()) ref.invalidateSelf();
            }));
            ref.onDispose([timer] { timer->cancel(); });
        }
    } else {
        // Any other answer ends the run of rechecks, so the next "preparing" begins with the first
        // delay again.
        count->attempts = 0;
    }
    const std::shared_ptr<PreparingRecheckCount> lapsed = ref.read(lapsedGrantRecheckCountProvider);
    resetForAsked(*lapsed, chatId, generation);
    if (result.access == FullVpnAccess::granted) {
        reaskAtExpiry(ref, clock, parseExpiry(issuedExpiry(result.config)), *lapsed);
    } else if (result.definitive) {
        lapsed->attempts = 0;
    }
    co_return result.askedFor(generation, chatId);
}

QCoro::Task<FullVpnAccess> access(ProviderRef ref) {
    const std::shared_ptr<UserStorage> store = currentStore(ref.watch(userStorageProvider));
    std::optional<std::string> chatId = chatIdOf(store);
    const std::shared_ptr<SessionBearer> bearer = ref.read(apiClientProvider)->bearer();
    std::int64_t generation = bearer->generation();

    // The detail may have been computed before this run began, for an earlier session. Its own
    // labels therefore replace the values read above; otherwise an old verdict could be recorded
    // for the account signed in now.
    const FullVpnProbeResult detail = co_await ref.watchFuture(fullVpnAccessDetailProvider);
    if (detail.askedGeneration) {
        generation = *detail.askedGeneration;
        chatId = detail.askedChatId;
    }
    // A verdict for another account or session is neither stored nor shown.
    if (!ref.alive() || chatIdOf(store) != chatId || bearer->generation() != generation) {
        co_return FullVpnAccess::temporarilyUnavailable;
    }
    if (detail.definitive) {
        if (store) co_await recordVerdict(store, detail.access, issuedExpiry(detail.config));
        // The store writes above suspend, so the reference is tested again before its container is
        // used.
        if (detail.access == FullVpnAccess::authRequired && ref.alive()) {
            ref.container().set(sessionRejectedProvider, true);
        }
        co_return detail.access;
    }
    if (detail.reason == "preparing") co_return FullVpnAccess::preparing;
    // Without a definitive answer the stored snapshot decides: an account last recorded as granted
    // reads as previouslyGranted, one without that record as temporarilyUnavailable.
    if (store && store->access().granted()) co_return FullVpnAccess::previouslyGranted;
    co_return FullVpnAccess::temporarilyUnavailable;
}

QCoro::Task<std::optional<std::chrono::system_clock::time_point>> expiry(ProviderRef ref) {
    // The verdict is consulted as well as the detail, because access() may have refused that
    // detail as belonging to another session; its expiry must not be shown then.
    const FullVpnAccess granted = co_await ref.watchFuture(fullVpnAccessProvider);
    const FullVpnProbeResult detail = co_await ref.watchFuture(fullVpnAccessDetailProvider);
    if (granted != FullVpnAccess::granted) co_return std::nullopt;
    co_return parseExpiry(issuedExpiry(detail.config));
}

QCoro::Task<ActiveTariffRemainingDays> remainingDays(ProviderRef ref) {
    const FullVpnAccess granted = co_await ref.watchFuture(fullVpnAccessProvider);
    const auto expiresAt = co_await ref.watchFuture(fullVpnExpiryProvider);
    if (granted != FullVpnAccess::granted) co_return ActiveTariffRemainingDays{};
    // A grant without a readable expiry still names the product; the last field is false then.
    co_return ActiveTariffRemainingDays{ActiveTariffProduct::fullVpn, expiresAt, expiresAt.has_value()};
}

QCoro::Task<EntitlementResponse> entitlement(ProviderRef ref) {
    const std::string id = chatIdOf(currentStore(ref.watch(userStorageProvider))).value_or("");
    // No storage, no account and an empty id all end here, denied without a request.
    if (id.empty()) co_return EntitlementResponse::defaultDeny("");
    const std::shared_ptr<EntitlementApi> api = ref.read(entitlementApiProvider);
    co_return co_await api->fetch(id);
}

// The access check asks without a routing profile: any issued configuration proves the access.
QCoro::Task<FullVpnAccessAnswer> askConfigApi(std::shared_ptr<FullVpnConfigApi> api, std::string chatId) {
    FullVpnFetchResult result = co_await api->fetchConfig(std::move(chatId), std::nullopt);
    std::shared_ptr<const Json> config;
    // The body is dereferenced only for an issued result; any other answer carries its status and
    // a null configuration.
    if (result.isIssued()) config = std::make_shared<const Json>(std::move(*result.body));
    co_return FullVpnAccessAnswer{std::move(result.status), std::move(config)};
}

QCoro::Task<SubscriptionStatus> subscription(ProviderRef ref) {
    const FullVpnAccess granted = co_await ref.watchFuture(fullVpnAccessProvider);
    if (granted == FullVpnAccess::granted) {
        const auto expiresAt = co_await ref.watchFuture(fullVpnExpiryProvider);
        // Dereferenced untested, so statusForAccess has to keep answering for a grant even when
        // the expiry is empty.
        co_return *statusForAccess(granted, expiresAt);
    }
    // Verdicts that map to a status of their own end here; the entitlement is fetched only for the
    // rest.
    if (std::optional<SubscriptionStatus> status = statusForAccess(granted, std::nullopt)) co_return *status;
    co_return statusForEntitlement(co_await ref.watchFuture(entitlementSnapshotProvider));
}

}  // namespace

const Provider<FullVpnAccessFetch> fullVpnAccessFetchProvider{[](const ProviderRef& ref) -> FullVpnAccessFetch {
    return
        [api = ref.read(fullVpnConfigApiProvider)](std::string chatId) { return askConfigApi(api, std::move(chatId)); };
}};

const Provider<std::shared_ptr<PreparingRecheckCount>> preparingRecheckCountProvider{
    [](const ProviderRef&) { return std::make_shared<PreparingRecheckCount>(); }};

const Provider<std::shared_ptr<PreparingRecheckCount>> lapsedGrantRecheckCountProvider{
    [](const ProviderRef&) { return std::make_shared<PreparingRecheckCount>(); }};

const AsyncProvider<FullVpnProbeResult> fullVpnAccessDetailProvider{
    [](ProviderRef ref) { return accessDetail(std::move(ref)); }};
const AsyncProvider<FullVpnAccess> fullVpnAccessProvider{[](ProviderRef ref) { return access(std::move(ref)); }};
const AsyncProvider<std::optional<std::chrono::system_clock::time_point>> fullVpnExpiryProvider{
    [](ProviderRef ref) { return expiry(std::move(ref)); }};
const AsyncProvider<ActiveTariffRemainingDays> activeTariffRemainingDaysProvider{
    [](ProviderRef ref) { return remainingDays(std::move(ref)); }};

const Provider<std::shared_ptr<EntitlementApi>> entitlementApiProvider{[](const ProviderRef& ref) {
    return std::make_shared<EntitlementApi>(ref.read(sessionTransportProvider), ref.read(apiClientProvider)->bearer(),
                                            ref.read(clockProvider));
}};
const AsyncProvider<EntitlementResponse> entitlementSnapshotProvider{
    [](ProviderRef ref) { return entitlement(std::move(ref)); }};
const AsyncProvider<SubscriptionStatus> subscriptionStatusProvider{
    [](ProviderRef ref) { return subscription(std::move(ref)); }};

const Provider<ProfileCapabilities> profileCapabilitiesProvider{[](const ProviderRef& ref) {
    const AsyncValue<SubscriptionStatus> status = ref.watch(subscriptionStatusProvider);
    // Until a status is there a null pointer is passed, so capabilitiesFor has to accept one.
    return capabilitiesFor(status.valueOrNull());
}};

}  // namespace vx
