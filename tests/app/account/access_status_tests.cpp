// Full VPN access and the subscription status shown from it.
#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

#include "app/account/access_providers.h"
#include "app/account/login_result.h"
#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/system_zone.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/foundation/time/wall_clock_timer.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "sandbox/demo_calendar.h"
#include "tests/support/account_world.h"
#include "tests/support/time_zone.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Builds the smallest configuration the tests count as issued: an empty list of outbounds, plus
// expires_at when a date is given. Without a date the key is absent rather than null, which stands
// for a grant that names no expiry.
std::shared_ptr<const Json> issued(std::optional<std::string> expiresAt = std::nullopt) {
    Json config{{"outbounds", Json::array()}};
    if (expiresAt) config["expires_at"] = *expiresAt;
    return std::make_shared<const Json>(std::move(config));
}

// Answers the configuration requests in order; the last answer repeats. With a clock, an answer
// takes a millisecond to arrive, as a network answer never comes at once.
struct ScriptedAccess {
    // Must hold an answer before the first request, since front() on an empty deque is undefined.
    // Two answers {a, b} give a, b, b, b and so on.
    std::deque<FullVpnAccessAnswer> answers;
    int calls = 0;
    // Null makes answers come without any waiting and leaves askedAt empty, so a test that
    // measures time sees none added by the script itself.
    std::shared_ptr<Clock> clock;
    std::vector<std::chrono::steady_clock::time_point> askedAt;  // with a clock

    // The returned function keeps a pointer to this object, so the script must stay in place for
    // as long as a fetch may be called. The lambda is a plain function that returns deliver()'s
    // task: the count, the time and the answer are taken at the moment of the call, not when the
    // answer arrives.
    FullVpnAccessFetch fetch() {
        return [this](std::string) -> QCoro::Task<FullVpnAccessAnswer> {
            ++calls;
            if (clock) askedAt.push_back(clock->monotonicNow());
            FullVpnAccessAnswer answer = answers.front();
            if (answers.size() > 1) answers.pop_front();
            return deliver(std::move(answer), clock);
        };
    }
    // Static, with its parameters by value, so the coroutine frame owns the answer and the clock
    // across the pause and does not depend on the script or on the lambda that started it.
    static QCoro::Task<FullVpnAccessAnswer> deliver(FullVpnAccessAnswer answer, std::shared_ptr<Clock> clock) {
        if (clock) co_await clock->sleep(std::chrono::milliseconds(1));
        co_return answer;
    }
};

// Runs the probe alone, without providers or storage, and checks four things for each answer: the
// access, whether it is definitive, the reason, and how many tries and how much virtual time it
// took.
TEST(FullVpnProbe, ClassifiesAnswersAndRetriesErrors) {
    struct Case {
        const char* name;
        std::optional<std::string> chatId;
        std::vector<FullVpnAccessAnswer> answers;
        FullVpnAccess access;
        bool definitive;
        std::optional<std::string> reason;
        int calls;
        std::chrono::milliseconds waited;
    };
    // An error is the one answer here that is tried again, three times at most; two pauses between
    // three tries add up to 1050 ms. A rate limit is not definitive either, yet it gets a single
    // try. An issued answer with a null configuration is no grant: it ends as denied, not
    // definitive, with "issued" as the reason.
    const std::vector<Case> cases = {
        {"no account", std::nullopt, {{"issued", issued()}}, FullVpnAccess::denied, true, {}, 0, 0ms},
        {"issued", "42", {{"issued", issued()}}, FullVpnAccess::granted, true, {}, 1, 0ms},
        {"two errors, then issued",
         "42",
         {{"error", {}}, {"error", {}}, {"issued", issued()}},
         FullVpnAccess::granted,
         true,
         {},
         3,
         1050ms},
        {"three errors",
         "42",
         {{"error", {}}, {"error", {}}, {"error", {}}},
         FullVpnAccess::denied,
         false,
         "error",
         3,
         1050ms},
        {"sign in again", "42", {{"auth_required", {}}}, FullVpnAccess::authRequired, true, "auth_required", 1, 0ms},
        {"revoked", "42", {{"revoked", {}}}, FullVpnAccess::denied, true, "revoked", 1, 0ms},
        {"not entitled", "42", {{"not_entitled", {}}}, FullVpnAccess::denied, true, "not_entitled", 1, 0ms},
        {"rate limited", "42", {{"rate_limited", {}}}, FullVpnAccess::denied, false, "rate_limited", 1, 0ms},
        {"issued without configuration", "42", {{"issued", {}}}, FullVpnAccess::denied, false, "issued", 1, 0ms},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<VirtualClock>();
        // The script gets no clock, so the elapsed time compared below consists of the probe's own
        // pauses.
        ScriptedAccess scripted{{c.answers.begin(), c.answers.end()}, 0, nullptr, {}};
        const auto start = clock->monotonicNow();
        const FullVpnProbeResult result = syncWait(*clock, probeFullVpnAccessDetailed(
                                                               c.chatId, scripted.fetch(), [] { return true; }, clock));
        EXPECT_EQ(result.access, c.access) << c.name;
        EXPECT_EQ(result.definitive, c.definitive) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_EQ(scripted.calls, c.calls) << c.name;
        EXPECT_EQ(clock->monotonicNow() - start, c.waited) << c.name;
    }
}

// The answer is an error, which would normally be tried again. As the question went out of date
// during the first try, the probe reports "superseded" instead of "error", and
// temporarilyUnavailable instead of the denied that three errors give, so a stale question does
// not pass for a refusal.
TEST(FullVpnProbe, StopsOnceTheQuestionIsNoLongerCurrent) {
    auto clock = std::make_shared<VirtualClock>();
    ScriptedAccess scripted{{{"error", {}}}, 0, nullptr, {}};
    bool current = true;
    auto fetch = [&](std::string id) -> QCoro::Task<FullVpnAccessAnswer> {
        current = false;  // the session changed while the first try ran
        co_return co_await scripted.fetch()(std::move(id));
    };
    const FullVpnProbeResult result = syncWait(*clock, probeFullVpnAccessDetailed(
                                                           "42", fetch, [&] { return current; }, clock));
    EXPECT_EQ(result.reason, "superseded");
    EXPECT_EQ(result.access, FullVpnAccess::temporarilyUnavailable);
    EXPECT_FALSE(result.definitive);
}

// The asker thrown away (the application closing) while the probe pauses after an error: the pause
// ends then, not when its time is up, which at shutdown never comes.
TEST(FullVpnProbe, ACancelledLifetimeEndsThePauseAtOnce) {
    auto clock = std::make_shared<VirtualClock>();
    ScriptedAccess scripted{{{"error", {}}}, 0, nullptr, {}};
    CancellationSource lifetime;
    // Cancels 100 ms in, while the probe waits out its first pause. The probe must then return at
    // exactly 100 ms with one call made; waiting out the pause or making a second try would change
    // one of the two numbers checked at the end.
    const TimerHandle thrownAway = clock->singleShot(100ms, [&] { lifetime.cancel(); });
    const auto start = clock->monotonicNow();
    const FullVpnProbeResult result = syncWait(
        *clock, probeFullVpnAccessDetailed("42", scripted.fetch(), [] { return true; }, clock, lifetime.token()));
    EXPECT_EQ(result.reason, "superseded");
    EXPECT_EQ(result.access, FullVpnAccess::temporarilyUnavailable);
    EXPECT_EQ(scripted.calls, 1);
    EXPECT_EQ(clock->monotonicNow() - start, 100ms);
}

// The argument counts the rechecks already made. Numbers 0 to 9 wait 30 s (5 minutes together) and
// 10 to 44 wait 60 s (35 minutes), so rechecking ends after 45 asks, about 40 minutes. A negative
// count gives no recheck rather than the first delay.
TEST(FullVpnProbe, RecheckSchedule) {
    EXPECT_EQ(preparingRecheckDelay(-1), std::nullopt);
    EXPECT_EQ(preparingRecheckDelay(0), 30s);
    EXPECT_EQ(preparingRecheckDelay(9), 30s);
    EXPECT_EQ(preparingRecheckDelay(10), 60s);
    EXPECT_EQ(preparingRecheckDelay(44), 60s);
    EXPECT_EQ(preparingRecheckDelay(45), std::nullopt);
}

// The virtual clock with a wall clock that can be moved alone, as a clock change or a machine asleep
// moves it: no timer counts that time.
class WallShiftedClock final : public Clock {
public:
    explicit WallShiftedClock(std::shared_ptr<VirtualClock> clock) : _clock(std::move(clock)) {}
    // Shifts add up, so 24h followed by -24h is back at the start. Nothing is fired here: code
    // that waits for a wall time notices the change when one of its own timers next runs.
    void shift(Duration by) { _shift += std::chrono::duration_cast<std::chrono::system_clock::duration>(by); }

    // Left unshifted, together with the two timer methods below, so a shift changes what time it
    // is without letting any awake time pass.
    std::chrono::steady_clock::time_point monotonicNow() const override { return _clock->monotonicNow(); }
    std::chrono::system_clock::time_point utcNow() const override { return _clock->utcNow() + _shift; }
    // Takes the instant as given. A caller that got it from utcNow() already has the shift in it,
    // and adding it here would count it twice.
    std::chrono::seconds localOffset(std::chrono::system_clock::time_point at) const override {
        return _clock->localOffset(at);
    }
    TimerHandle singleShot(Duration delay, std::function<void()> callback) override {
        return _clock->singleShot(delay, std::move(callback));
    }
    TimerHandle periodic(Duration interval, std::function<void()> callback) override {
        return _clock->periodic(interval, std::move(callback));
    }

private:
    std::shared_ptr<VirtualClock> _clock;
    std::chrono::system_clock::duration _shift{};
};

// The provider chain over a store in memory, a scripted configuration client and the virtual clock.
struct AccessWorld {
    // Puts the account into the settings before anything opens them, then replaces the providers
    // at the edge of the chain: clock, storage, API client and configuration fetch. Two overrides
    // capture this, so a world must not be copied or moved once built.
    explicit AccessWorld(std::optional<std::string> chatId) {
        if (chatId) settings->entries["vx.chat_id"] = *chatId;
        auto backend = settings;
        // The providers get the shiftable clock while the script below gets the plain one. Both
        // share the same monotonic time, so shifting the wall clock leaves the answers' one
        // millisecond delay as it is.
        std::shared_ptr<Clock> virtualClock = wall;
        auto holder = bearer;
        container.overrideWith(clockProvider,
                               [virtualClock](const ProviderRef&) -> std::shared_ptr<Clock> { return virtualClock; });
        container.overrideWith(
            userStorageProvider,
            [backend, virtualClock, holder](ProviderRef) -> QCoro::Task<std::shared_ptr<UserStorage>> {
                // The store is opened inside the provider and not in the constructor, so entries
                // and failWrites that a test sets after building the world are in place when the
                // chain first reads it.
                co_return std::make_shared<UserStorage>(co_await SettingsStore::open(backend), virtualClock, holder);
            });
        container.overrideWith(apiClientProvider, [this](const ProviderRef&) { return api; });
        scripted.clock = clock;
        container.overrideWith(fullVpnAccessFetchProvider, [this](const ProviderRef&) { return scripted.fetch(); });
    }

    template <typename P>
    auto result(const P& provider) {
        // Waits on the virtual clock, because a scripted answer needs its millisecond to pass.
        // Reading a result can therefore move the time forward a little, which is why the tests
        // leave a margin around exact moments.
        return syncWait(*clock, container.future(provider));
    }

    // The order of these members matters: wall is built from clock, and api from clock and bearer,
    // so they must come after them. The container comes last and is destroyed first, before the
    // script and the client that its overrides reach through this.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<WallShiftedClock> wall = std::make_shared<WallShiftedClock>(clock);
    std::shared_ptr<test::MemorySettingsBackend> settings = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(
        SessionTransport{std::make_shared<HttpEnvironment>(clock), ApiEndpoints::defaults()}, bearer);
    ScriptedAccess scripted;
    ProviderContainer container;
};

// Follows an answer through the whole chain to the access, the shown status and the stored
// snapshot. The chain is finer than the bare probe: a rate limit or repeated errors, which the
// probe calls denied but not definitive, become temporarilyUnavailable here.
TEST(FullVpnAccessChain, EachAnswerGivesItsAccessAndStatus) {
    struct Case {
        std::vector<FullVpnAccessAnswer> answers;
        FullVpnAccess access;
        std::optional<SubscriptionStatus> status;  // none: taken from the entitlement record
        bool snapshotWritten;
    };
    // A snapshot is written for the four definitive answers: issued, auth_required, expired and
    // not_allowlisted. The other four say nothing lasting about the account, so they must leave
    // the store without a snapshot. The two denials have no status of their own, as the
    // entitlement record decides what is shown.
    const std::vector<Case> cases = {
        {{{"issued", issued("2030-01-01T00:00:00Z")}},
         FullVpnAccess::granted,
         SubscriptionStatus{SubscriptionTier::full, {}, parseIsoDateTime("2030-01-01T00:00:00Z"), false},
         true},
        {{{"auth_required", {}}},
         FullVpnAccess::authRequired,
         SubscriptionStatus{SubscriptionTier::none, "Подтвердите вход в аккаунт", {}, false},
         true},
        {{{"expired", {}}}, FullVpnAccess::denied, std::nullopt, true},
        {{{"not_allowlisted", {}}}, FullVpnAccess::denied, std::nullopt, true},
        {{{"preparing", {}}},
         FullVpnAccess::preparing,
         SubscriptionStatus{SubscriptionTier::none, "Доступ подготавливается", {}, false},
         false},
        {{{"rate_limited", {}}},
         FullVpnAccess::temporarilyUnavailable,
         SubscriptionStatus{SubscriptionTier::none, "Проверка доступа временно недоступна", {}, false},
         false},
        {{{"error", {}}},
         FullVpnAccess::temporarilyUnavailable,
         SubscriptionStatus{SubscriptionTier::none, "Проверка доступа временно недоступна", {}, false},
         false},
        {{{"bad_request", {}}},
         FullVpnAccess::temporarilyUnavailable,
         SubscriptionStatus{SubscriptionTier::none, "Проверка доступа временно недоступна", {}, false},
         false},
    };
    for (const Case& c : cases) {
        AccessWorld world("42");
        world.scripted.answers = {c.answers.begin(), c.answers.end()};
        const std::string name = c.answers.front().status;
        EXPECT_EQ(world.result(fullVpnAccessProvider), c.access) << name;
        if (c.status) EXPECT_EQ(world.result(subscriptionStatusProvider), *c.status) << name;
        // Checked after the access has settled, since the snapshot is written on the way to that
        // result.
        EXPECT_EQ(world.result(userStorageProvider)->access().snapshot().has_value(), c.snapshotWritten) << name;
    }
}

// Three answers that settle nothing share the same first recheck after 30 s. Until then the status
// carries a note and no tier; the grant that follows must clear the note and bring the expiry with
// it.
TEST(FullVpnAccessChain, AnAnswerThatSaysNothingIsAskedAgainLater) {
    for (const char* reason : {"rate_limited", "superseded", "preparing"}) {
        AccessWorld world("42");
        world.scripted.answers = {{reason, {}}, {"issued", issued("2030-01-01T00:00:00Z")}};
        const SubscriptionStatus waiting = world.result(subscriptionStatusProvider);
        EXPECT_EQ(waiting.tier, SubscriptionTier::none) << reason;
        EXPECT_TRUE(waiting.note) << reason;
        EXPECT_EQ(world.scripted.calls, 1) << reason;

        // Advancing makes the second ask; its answer is read by result() below, which waits out
        // the delivery delay.
        world.clock->advance(30s);
        EXPECT_EQ(world.scripted.calls, 2) << reason;
        const SubscriptionStatus later = world.result(subscriptionStatusProvider);
        EXPECT_EQ(later.tier, SubscriptionTier::full) << reason;
        EXPECT_EQ(later.note, std::nullopt) << reason;
        EXPECT_EQ(later.expiresAt, parseIsoDateTime("2030-01-01T00:00:00Z")) << reason;
        EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::granted) << reason;
    }
}

// Walks the recheck schedule from end to end: 1 first ask, 10 at 30 s and 35 at 60 s make 46.
// After that the access stays at preparing and no timer asks again.
TEST(FullVpnAccessChain, PreparingStopsAfterItsSchedule) {
    AccessWorld world("42");
    world.scripted.answers = {{"preparing", {}}};
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::preparing);
    // Reading after each step takes in the answer just asked for, so the next delay has begun
    // before the clock moves again. One long jump would not show at which step an ask was made.
    auto waitAndRead = [&](std::chrono::seconds delay) {
        world.clock->advance(delay);
        EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::preparing);
    };
    for (int i = 0; i < 10; ++i) waitAndRead(30s);
    EXPECT_EQ(world.scripted.calls, 11);
    // The eleventh recheck has a delay of 60 s, so the first half of it brings no ask and the
    // second half brings number 12.
    waitAndRead(30s);
    EXPECT_EQ(world.scripted.calls, 11);
    waitAndRead(30s);
    EXPECT_EQ(world.scripted.calls, 12);
    // One of the 35 one-minute rechecks has been used by the two half steps above; the remaining
    // 34 take the count from 12 to 46.
    for (int i = 0; i < 34; ++i) waitAndRead(60s);
    EXPECT_EQ(world.scripted.calls, 46);
    waitAndRead(1h);
    EXPECT_EQ(world.scripted.calls, 46);
    EXPECT_EQ(world.result(subscriptionStatusProvider).note, "Доступ подготавливается");
}

// The first grant is stored, and that stored grant is what turns later errors into
// previouslyGranted. Without one, the same errors give temporarilyUnavailable.
TEST(FullVpnAccessChain, RepeatedErrorsFallBackToTheStoredGrant) {
    AccessWorld world("42");
    world.scripted.answers = {{"issued", issued()}};
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::granted);
    world.scripted.answers = {{"error", {}}};
    // Moves the session on, which makes the chain ask again; draining the events lets that change
    // reach the providers before the result is read. Otherwise the old grant could still be
    // returned.
    world.bearer->invalidateRequests();
    VirtualClock::drainEvents();
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::previouslyGranted);
    EXPECT_EQ(world.result(subscriptionStatusProvider).note,
              "Full VPN был подтверждён ранее. Сейчас проверка недоступна.");
    // Errors are not rechecked on a timer; the next session change asks again.
    const int calls = world.scripted.calls;
    world.clock->advance(10min);
    EXPECT_EQ(world.scripted.calls, calls);
}

// A demand to sign in again is a verdict, not a failure: it is stored as a snapshot that grants
// nothing, the cached issue is removed, and the session is flagged as rejected for the rest of the
// application.
TEST(FullVpnAccessChain, AuthRequiredIsRecordedAndFlagsTheSession) {
    AccessWorld world("42");
    // The backend's keys carry the "vx." prefix, while the store is asked without it further down;
    // both name the same entry.
    world.settings->entries["vx.cached_fullvpn_issue_v1"] = std::string("{}");
    world.scripted.answers = {{"auth_required", {}}};
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::authRequired);
    const auto store = world.result(userStorageProvider);
    EXPECT_FALSE(store->access().granted());
    EXPECT_TRUE(store->access().snapshot());
    EXPECT_FALSE(store->store().containsKey("cached_fullvpn_issue_v1"));
    EXPECT_TRUE(world.container.read(sessionRejectedProvider));
    EXPECT_EQ(world.result(subscriptionStatusProvider).note, "Подтвердите вход в аккаунт");
}

// The script would grant access if it were asked, so the denial and the zero calls together prove
// that a missing account is decided locally. The status is then the default one, without a note.
TEST(FullVpnAccessChain, NoAccountIsADefinitiveDenialWithoutRequest) {
    AccessWorld world(std::nullopt);
    world.scripted.answers = {{"issued", issued()}};
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::denied);
    EXPECT_EQ(world.scripted.calls, 0);
    EXPECT_EQ(world.result(subscriptionStatusProvider), SubscriptionStatus{});
    EXPECT_EQ(world.container.read(profileCapabilitiesProvider), ProfileCapabilities{});
}

// The clock starts at 2026-01-01T00:00Z, so the expiry lies 10 days and 12 hours ahead. The label
// counts whole days, which gives 10, and the half day keeps the milliseconds spent on answers from
// tipping it to 9.
TEST(FullVpnAccessChain, AGrantCarriesItsExpiryToTheDaysCards) {
    AccessWorld world("42");
    world.scripted.answers = {{"issued", issued("2026-01-11T12:00:00Z")}};
    const ActiveTariffRemainingDays days = world.result(activeTariffRemainingDaysProvider);
    EXPECT_EQ(days.product, ActiveTariffProduct::fullVpn);
    EXPECT_TRUE(days.known);
    EXPECT_EQ(tariffDaysRemainingLabel(days.expiresAt, world.clock->utcNow()), "осталось 10 дней");
    // Awaited for its effect: the capabilities are read next without waiting, so the status they
    // depend on has to be settled first.
    world.result(subscriptionStatusProvider);
    EXPECT_EQ(world.container.read(profileCapabilitiesProvider), (ProfileCapabilities{true, true}));
}

// The grant runs for 48 h of virtual time and nobody reads it again by hand; the chain itself must
// ask once the expiry has passed. What it then shows follows the new answer, and an error must not
// fall back to the stored grant, as that one has expired.
TEST(FullVpnAccessChain, AGrantWhoseExpiryPassesWhileRunningIsAskedAgain) {
    struct Case {
        FullVpnAccessAnswer afterExpiry;
        SubscriptionStatus status;
    };
    const std::vector<Case> cases = {
        {{"expired", {}}, SubscriptionStatus{}},
        {{"error", {}}, SubscriptionStatus{SubscriptionTier::none, "Проверка доступа временно недоступна", {}, false}},
        {{"issued", issued("2026-02-03T00:00:00Z")},
         SubscriptionStatus{SubscriptionTier::full, {}, parseIsoDateTime("2026-02-03T00:00:00Z"), false}},
    };
    for (const Case& c : cases) {
        AccessWorld world("42");
        world.container.overrideWith(entitlementSnapshotProvider, [](ProviderRef) -> QCoro::Task<EntitlementResponse> {
            co_return EntitlementResponse::defaultDeny("42");
        });
        world.scripted.answers = {{"issued", issued("2026-01-03T00:00:00Z")}, c.afterExpiry};
        const std::string name = c.afterExpiry.status;
        // The listener keeps the status in use while the clock runs, as an open screen would, and
        // its handle has to live until the end of the loop body.
        const Subscription shown =
            world.container.listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
        EXPECT_EQ(world.result(subscriptionStatusProvider).tier, SubscriptionTier::full) << name;

        world.clock->advance(47h);
        EXPECT_EQ(world.scripted.calls, 1) << name << ": not asked while the grant holds";
        // Goes to 48 h and 5 s after the start, just past the expiry. The count is checked as more
        // than one because the error case makes further tries within the same ask.
        world.clock->advance(1h + 5s);
        EXPECT_GT(world.scripted.calls, 1) << name;
        EXPECT_EQ(world.result(subscriptionStatusProvider), c.status) << name;
        EXPECT_EQ(world.result(activeTariffRemainingDaysProvider).known, c.status.tier == SubscriptionTier::full) << name;
    }

    // This clock runs ahead of the backend's, which still grants past the expiry: asked again a minute on.
    AccessWorld world("42");
    world.container.overrideWith(entitlementSnapshotProvider, [](ProviderRef) -> QCoro::Task<EntitlementResponse> {
        co_return EntitlementResponse::defaultDeny("42");
    });
    // The second answer repeats an expiry that has already passed here. It still counts as a
    // grant, so the chain has to schedule another ask although the date is no longer ahead.
    world.scripted.answers = {
        {"issued", issued("2026-01-03T00:00:00Z")}, {"issued", issued("2026-01-03T00:00:00Z")}, {"expired", {}}};
    const Subscription shown = world.container.listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
    EXPECT_EQ(world.result(subscriptionStatusProvider).tier, SubscriptionTier::full);
    world.clock->advance(48h + 5s);
    EXPECT_EQ(world.scripted.calls, 2);
    // The first recheck of a lapsed grant comes after one minute; the extra second covers the
    // delivery of answers.
    world.clock->advance(61s);
    EXPECT_EQ(world.scripted.calls, 3);
    EXPECT_EQ(world.result(subscriptionStatusProvider), SubscriptionStatus{});
}

// The writes of the access snapshot among the store's batches.
int snapshotWrites(const test::MemorySettingsBackend& settings) {
    int n = 0;
    // Counts batches and not values, so a batch holding the key adds one even when it stores the
    // same answer again.
    for (const SettingsBatch& batch : settings.batches) n += batch.find("vx.fullvpn_access_snapshot_v2") ? 1 : 0;
    return n;
}

// With the record denying, a refused access shows as an empty status and a full tier can come from
// the configuration answer alone. The record is made for account "42", the one the worlds that use
// it are built with.
void denyEntitlement(ProviderContainer& container) {
    container.overrideWith(entitlementSnapshotProvider, [](ProviderRef) -> QCoro::Task<EntitlementResponse> {
        co_return EntitlementResponse::defaultDeny("42");
    });
}

// A backend that keeps granting past the expiry must not be asked in a tight loop. A delay
// doubling from one minute up to an hour would use 1+2+4+8+16+32 = 63 minutes on six rechecks and
// then go hourly, about 29 asks in a day, inside the bounds of 10 and 36.
TEST(FullVpnAccessChain, AGrantKeptPastItsExpiryIsAskedLessOftenAndStoredOnce) {
    AccessWorld world("42");
    denyEntitlement(world.container);
    // Expired by this clock from the start, yet the backend keeps granting it.
    world.scripted.answers = {{"issued", issued("2025-12-31T00:00:00Z")}};
    const Subscription shown =
        world.container.listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::granted);
    EXPECT_EQ(snapshotWrites(*world.settings), 1);

    world.clock->advance(24h);
    EXPECT_GE(world.scripted.calls, 10) << "still asked";
    EXPECT_LE(world.scripted.calls, 36) << "a few dozen asks a day at most";
    // Starts at 2 because an ask is compared with the two before it: the gap must not shrink from
    // one pair to the next. It includes the millisecond an answer takes, hence the second allowed
    // over the one hour cap.
    for (std::size_t i = 2; i < world.scripted.askedAt.size(); ++i) {
        const auto gap = world.scripted.askedAt[i] - world.scripted.askedAt[i - 1];
        EXPECT_GE(gap, world.scripted.askedAt[i - 1] - world.scripted.askedAt[i - 2]) << "ask " << i;
        EXPECT_LE(gap, 1h + 1s) << "ask " << i;
    }
    EXPECT_LE(snapshotWrites(*world.settings), 2) << "the same answer is stored again only to keep it fresh";
    EXPECT_EQ(world.result(subscriptionStatusProvider).tier, SubscriptionTier::full);

    // Another answer starts the schedule over.
    world.scripted.answers = {{"issued", issued("2026-01-02T12:00:00Z")}};
    world.clock->advance(1h + 1s);
    const int calls = world.scripted.calls;
    world.clock->advance(10h);
    EXPECT_EQ(world.scripted.calls, calls) << "a grant that holds is not asked before its expiry";
    EXPECT_EQ(lapsedGrantRecheckDelay(0), 1min);
    EXPECT_EQ(lapsedGrantRecheckDelay(3), 8min);
    // A step far beyond the cap must give the cap itself; doubling a minute a thousand times would
    // overflow any integer duration.
    EXPECT_EQ(lapsedGrantRecheckDelay(1000), 1h);
}

// Separates awake time from wall time. The expiry is a wall time, so a plain timer set for 48 h
// would ask too late after a sleep and too early after the clock was set back.
TEST(FullVpnAccessChain, TheExpiryIsKeptByTheWallClock) {
    struct Case {
        const char* name;
        std::chrono::hours wallShift;  // a machine asleep (forward) or a clock set back
        std::chrono::hours awakeBefore;
        bool askedBefore;  // within `awakeBefore` plus a minute of awake time
    };
    // The grant runs until 2026-01-03, 48 h after this clock's start.
    const std::vector<Case> cases = {
        {"asleep past the expiry", 72h, 0h, true},
        {"set forward past the expiry", 49h, 1h, true},
        {"set back a day", -24h, 48h, false},
    };
    for (const Case& c : cases) {
        AccessWorld world("42");
        denyEntitlement(world.container);
        world.scripted.answers = {{"issued", issued("2026-01-03T00:00:00Z")}, {"expired", {}}};
        const Subscription shown =
            world.container.listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
        EXPECT_EQ(world.result(subscriptionStatusProvider).tier, SubscriptionTier::full) << c.name;
        world.clock->advance(c.awakeBefore);
        world.wall->shift(c.wallShift);
        // The shift alone wakes nobody. One interval of the wall clock check has to pass awake
        // before the jump is noticed, and the extra second leaves room for the answer.
        world.clock->advance(kWallClockCheck + 1s);
        EXPECT_EQ(world.scripted.calls, c.askedBefore ? 2 : 1) << c.name;
        if (!c.askedBefore) {
            // Another 24 h awake brings the wall clock of the third case back to 48 h after the
            // start, where the grant really ends.
            world.clock->advance(24h);
            EXPECT_EQ(world.scripted.calls, 2) << c.name << ": asked once the wall clock reaches the expiry";
        }
        EXPECT_EQ(world.result(subscriptionStatusProvider), SubscriptionStatus{}) << c.name;
    }
}

TEST(FullVpnAccessChain, DatesCenturiesAwayNeitherOverflowNorStopTheReask) {
    struct Case {
        const char* expiresAt;
        bool lapsed;  // asked again a minute on
    };
    // Where the system clock counts 64-bit nanoseconds from 1970, it spans 1677-09-21 to
    // 2262-04-11T23:47Z. The second and third dates lie just inside those ends. A plain difference
    // can overflow too: from 1700 to 2026 is about 326 years, more than the 292 that such a
    // duration holds.
    const std::vector<Case> cases = {
        {"1700-01-01T00:00:00Z", true},
        {"1677-09-22T00:00:00Z", true},
        {"2262-04-11T23:00:00Z", false},
        {"9999-12-31T23:59:59Z", false},  // beyond what the clock holds: no expiry at all
    };
    for (const Case& c : cases) {
        AccessWorld world("42");
        denyEntitlement(world.container);
        world.scripted.answers = {{"issued", issued(c.expiresAt)}};
        const Subscription shown =
            world.container.listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
        const SubscriptionStatus status = world.result(subscriptionStatusProvider);
        EXPECT_EQ(status.tier, SubscriptionTier::full) << c.expiresAt;
        // A minute and a second covers the first recheck of a lapsed grant, so the two old dates
        // have been asked twice by now and the two far ones once.
        world.clock->advance(61s);
        EXPECT_EQ(world.scripted.calls, c.lapsed ? 2 : 1) << c.expiresAt;
        world.clock->advance(24h);
        // An overflowed delay could turn negative and ask without end; the bound for a day catches
        // that for past and future dates alike.
        EXPECT_LE(world.scripted.calls, 36) << c.expiresAt;

        const auto now = world.wall->utcNow();
        // The days label needs an expiry that exists and is still ahead: the two old dates have
        // lapsed, and the year 9999 leaves the status without an expiry, so 2262 is the one case
        // with a label.
        EXPECT_EQ(tariffDaysRemainingLabel(status.expiresAt, now).has_value(), status.expiresAt && !c.lapsed)
            << c.expiresAt;
        if (status.expiresAt) {
            // Offsets of +14 h and -12 h push the date towards the ends of the range. For
            // 2262-04-11T23:00Z, adding 14 h goes past the last instant a nanosecond clock can
            // hold, and a label must still come out.
            EXPECT_TRUE(tariffExpiryExactLabel(status.expiresAt, 14h)) << c.expiresAt;
            EXPECT_TRUE(tariffExpiryExactLabel(status.expiresAt, -12h)) << c.expiresAt;
        }
    }
}

// Only storing the answer failed: the cabinet shows the backend's verdict and keeps its functions.
TEST(FullVpnAccessChain, AVerdictThatCannotBeStoredIsStillTheOneShown) {
    struct Case {
        FullVpnAccessAnswer answer;
        SubscriptionStatus status;
        ProfileCapabilities capabilities;
    };
    // The expected results are those of a working store: a grant with its expiry and both
    // capabilities, a request to sign in again with its note, and a plain denial.
    const std::vector<Case> cases = {
        {{"issued", issued("2030-01-01T00:00:00Z")},
         SubscriptionStatus{SubscriptionTier::full, {}, parseIsoDateTime("2030-01-01T00:00:00Z"), false},
         {true, true}},
        {{"auth_required", {}},
         SubscriptionStatus{SubscriptionTier::none, "Подтвердите вход в аккаунт", {}, false},
         {}},
        {{"expired", {}}, SubscriptionStatus{}, {}},
    };
    for (const Case& c : cases) {
        AccessWorld world("42");
        denyEntitlement(world.container);
        // An auth_required answer removes this entry when the store works, so having it here gives
        // that path something to clear while writes fail.
        world.settings->entries["vx.cached_fullvpn_issue_v1"] = std::string("{}");
        world.settings->failWrites = true;
        world.scripted.answers = {c.answer};
        const std::string name = c.answer.status;
        EXPECT_EQ(world.result(subscriptionStatusProvider), c.status) << name;
        EXPECT_EQ(world.container.read(profileCapabilitiesProvider), c.capabilities) << name;
        // The snapshot in memory must not run ahead of the store: the verdict is shown from the
        // answer itself, and the store goes on reporting that it has none.
        EXPECT_FALSE(world.result(userStorageProvider)->access().snapshot()) << name << ": nothing was stored";
    }
}

TEST(FullVpnAccessChain, AFailedSnapshotWriteNamesWhatAndWhy) {
    AccessWorld world("42");
    // Has to exist before the chain is first read, as the failing write happens during that read.
    const LogCapture log;
    world.settings->failWrites = true;
    world.scripted.answers = {{"issued", issued()}};
    EXPECT_EQ(world.result(fullVpnAccessProvider), FullVpnAccess::granted);
    const std::vector<std::string> lines = log.lines();
    // The three parts must stand in the same line: what was lost, the key in quotes, and the
    // cause. Exactly one such line is expected, so a message split in two or logged twice fails
    // the count.
    const auto named = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("the Full VPN access snapshot could not be stored") != std::string::npos &&
               line.find("\"fullvpn_access_snapshot_v2\"") != std::string::npos &&
               line.find("the settings could not be written") != std::string::npos;
    });
    EXPECT_EQ(named, 1);
}

// Maps a bare entitlement record to a status, without any provider. Being inactive outweighs the
// tier, and a record never adds a note.
TEST(SubscriptionStatusMapping, FromAccessAndEntitlement) {
    struct Case {
        const char* name;
        Json entitlement;
        SubscriptionTier tier;
        bool trial;
    };
    // The active flag has to be a real boolean: the text "true" counts as inactive. Trial and
    // accelerator both map to the smart tier and differ in isTrial alone. A tier the client does
    // not know gives none, even on an active record.
    const std::vector<Case> cases = {
        {"inactive", {{"active", false}, {"tier", "fullVpn"}}, SubscriptionTier::none, false},
        {"active as text", {{"active", "true"}, {"tier", "fullVpn"}}, SubscriptionTier::none, false},
        {"active, none", {{"active", true}, {"tier", "none"}}, SubscriptionTier::none, false},
        {"trial", {{"active", true}, {"tier", "trial"}}, SubscriptionTier::smart, true},
        {"accelerator", {{"active", true}, {"tier", "gameAccelerator"}}, SubscriptionTier::smart, false},
        {"full",
         {{"active", true}, {"tier", "fullVpn"}, {"expires_at", "2027-02-01T00:00:00Z"}},
         SubscriptionTier::full,
         false},
        {"unknown tier", {{"active", true}, {"tier", "gold"}}, SubscriptionTier::none, false},
    };
    for (const Case& c : cases) {
        const SubscriptionStatus status = statusForEntitlement(EntitlementResponse::fromJson(c.entitlement));
        EXPECT_EQ(status.tier, c.tier) << c.name;
        EXPECT_EQ(status.isTrial, c.trial) << c.name;
        EXPECT_EQ(status.note, std::nullopt) << c.name;
    }
    // An empty result for denied is the signal to use the entitlement record instead; an access
    // with a message of its own gives a status.
    EXPECT_EQ(statusForAccess(FullVpnAccess::denied, std::nullopt), std::nullopt);
    EXPECT_EQ(statusForAccess(FullVpnAccess::temporarilyUnavailable, std::nullopt)->note,
              "Проверка доступа временно недоступна");
}

// Reading is lenient field by field: the number 42 becomes the text "42", the text "12" becomes
// 12, and 3.9 is cut to 3. A text that is no number leaves its limit unset rather than zero, and
// the rest of the record is still read.
TEST(EntitlementRecord, ReadsEveryFieldByItsRule) {
    const EntitlementResponse r = parseEntitlementBody(
        R"({"chat_id":42,"tier":"trial","active":true,"expires_at":"2027-01-01","fair_use":{"bytes_up":"12",
            "bytes_down":3.9,"daily_limit_bytes":"x","remaining_bytes":7,"on_limit":"block"},"revocation_reason":null})",
        "asked");
    EXPECT_EQ(r.chatId, "42");
    EXPECT_EQ(r.tier, EntitlementWireTier::trial);
    ASSERT_TRUE(r.fairUse);
    EXPECT_EQ(r.fairUse->bytesUp, 12);
    EXPECT_EQ(r.fairUse->bytesDown, 3);
    EXPECT_EQ(r.fairUse->dailyLimitBytes, std::nullopt);
    EXPECT_EQ(r.fairUse->remainingBytes, 7);
    EXPECT_EQ(r.fairUse->onLimit, FairUseOnLimit::block);
    // What is written must read back as an equal record, including the limit that was left unset.
    EXPECT_EQ(EntitlementResponse::fromJson(r.toJson()), r);
    // Empty, blank, malformed, or valid JSON that is not an object: each gives the default denial
    // for the account that was asked about, so a broken body can neither throw nor grant.
    for (const char* body : {"", "  ", "not json", "[1]", "\"x\""}) {
        EXPECT_EQ(parseEntitlementBody(body, "asked"), EntitlementResponse::defaultDeny("asked")) << body;
    }
}

// Asks the same account before and after the sign-in, so the difference comes from the session
// alone. A refusal by the backend comes out as the default denial for the asked id, not as an
// exception.
TEST(EntitlementRecord, FetchedFromTheDemoBackend) {
    test::AccountWorld world;
    EntitlementApi api(world.backend.transport, world.backend.bearer, world.backend.clock);
    world.backend.bearer->markRestoreSettled();
    EXPECT_EQ(syncWait(api.fetch("700100200")), EntitlementResponse::defaultDeny("700100200"));  // no session: 401
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    const EntitlementResponse granted = syncWait(api.fetch("700100200"));
    EXPECT_EQ(granted.tier, EntitlementWireTier::fullVpn);
    EXPECT_TRUE(granted.active);
    EXPECT_EQ(syncWait(api.fetch("700100201")), EntitlementResponse::defaultDeny("700100201"));  // another's: 403
    // The count is taken after the ordinary requests. Ids of 65 digits, with a dot, or empty must
    // be turned down before sending, so it may not grow in the loop.
    const std::size_t before = world.backend.main.requests().size();
    for (const std::string& id : {std::string(65, '1'), std::string("1.2"), std::string()}) {
        EXPECT_EQ(syncWait(api.fetch(id)), EntitlementResponse::defaultDeny(id)) << id;
    }
    EXPECT_EQ(world.backend.main.requests().size(), before);
}

TEST(TariffLabels, DaysAndDate) {
    const auto now = *parseIsoDateTime("2026-03-01T00:00:00Z");
    struct Case {
        std::chrono::seconds left;
        std::optional<std::string> label;
    };
    // Time left is cut to whole days, so 23 h 59 min is still less than one. Exactly 0 s counts as
    // active, while -1 s has no label. The Russian word follows the last digit, as in 1 and 21 or
    // 3 and 22, except that 11, 12 and 111 take the form used with 5.
    const std::vector<Case> cases = {
        {-1s, std::nullopt},
        {0s, "осталось меньше 1 дня"},
        {23h + 59min, "осталось меньше 1 дня"},
        {24h, "осталось 1 день"},
        {3 * 24h, "осталось 3 дня"},
        {5 * 24h, "осталось 5 дней"},
        {11 * 24h, "осталось 11 дней"},
        {12 * 24h, "осталось 12 дней"},
        {21 * 24h, "осталось 21 день"},
        {22 * 24h, "осталось 22 дня"},
        {111 * 24h, "осталось 111 дней"},
    };
    for (const Case& c : cases) EXPECT_EQ(tariffDaysRemainingLabel(now + c.left, now), c.label) << c.left.count();
    EXPECT_EQ(tariffDaysRemainingLabel(std::nullopt, now), std::nullopt);
    EXPECT_EQ(tariffExpiryExactLabel(*parseIsoDateTime("2026-03-05T10:00:00Z"), 0s), "Подписка активна до 05.03.2026");
    // 22:00 UTC plus the 3 h offset is 01:00 on the next day, so the label must say the 5th: the
    // offset is applied before the date is taken.
    EXPECT_EQ(tariffExpiryExactLabel(*parseIsoDateTime("2026-03-04T22:00:00Z"), 3h), "Подписка активна до 05.03.2026");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Wraps a storage that is already open in the task the provider has to return. The parameter is
// taken by value, so the coroutine holds its own share.
QCoro::Task<std::shared_ptr<UserStorage>> ready(std::shared_ptr<UserStorage> storage) { co_return storage; }

// The whole road: a demo user signs in with a one-time code through the real backend client, and
// the status follows from the configuration answer and the stand-in backend's entitlement record.
// Asked of the stand-in itself, an active subscription also names the days the cabinet and the
// home screen's days card show, whatever day the test runs.
TEST(FullVpnAccessChain, FollowsASignInAtTheDemoBackend) {
    struct Case {
        const char* code;
        const char* configStatus;  // nullptr: the real configuration client asks the stand-in
        SubscriptionTier tier;
        bool trial;
        std::optional<int> daysLeft = std::nullopt;  // with the stand-in's answers: none, no expiry
    };
    for (const Case& c : {Case{"111111", "issued", SubscriptionTier::full, false},
                          Case{"121212", "not_entitled", SubscriptionTier::smart, true},
                          Case{"222222", "not_entitled", SubscriptionTier::none, false},
                          Case{"111111", nullptr, SubscriptionTier::full, false, sandbox::kDemoFullVpnDaysLeft},
                          Case{"555555", nullptr, SubscriptionTier::none, false},
                          Case{"666666", nullptr, SubscriptionTier::none, false},
                          Case{"121212", nullptr, SubscriptionTier::smart, true, sandbox::kDemoTrialDaysLeft}}) {
        // Declared before the container so that it outlives it: the overrides below refer to this
        // world's clock, transport and client.
        test::AccountWorld world;
        ProviderContainer container;
        container.overrideWith(clockProvider, [&](const ProviderRef&) { return world.backend.clock; });
        container.overrideWith(sessionTransportProvider, [&](const ProviderRef&) { return world.backend.transport; });
        container.overrideWith(apiClientProvider, [&](const ProviderRef&) { return world.api; });
        container.overrideWith(userStorageProvider, [storage = world.storage](ProviderRef) { return ready(storage); });
        std::vector<std::string> asked;
        if (c.configStatus) {
            container.overrideWith(
                fullVpnAccessFetchProvider,
                [&asked, &world, status = std::string(c.configStatus)](const ProviderRef&) -> FullVpnAccessFetch {
                    return [&asked, status,
                            clock = world.backend.clock](std::string id) -> QCoro::Task<FullVpnAccessAnswer> {
                        asked.push_back(id);
                        // Issued comes with a configuration and the other statuses with a null
                        // one, since an issued answer without a configuration would not count as a
                        // grant.
                        return ScriptedAccess::deliver(
                            FullVpnAccessAnswer{status, status == "issued" ? issued() : nullptr}, clock);
                    };
                });
        }
        world.backend.bearer->markRestoreSettled();
        // Before the sign-in there is no account, so the status must be the default one, without a
        // note. This also builds the chain, which the sign-in then has to move.
        EXPECT_EQ(syncWait(container.future(subscriptionStatusProvider)), SubscriptionStatus{}) << c.code;

        ASSERT_EQ(syncWait(world.auth.loginWithCode(world.storage, c.code)).outcome, LoginOutcome::success);
        // The override hands out the same storage object, now holding the account. Invalidating
        // makes the providers that depend on it run again instead of keeping what they made of it
        // before.
        container.invalidate(userStorageProvider);
        // The sign-in moved the session on, so the chain asks again; it settles on the answer.
        SubscriptionStatus after;
        // Values on the way may be loading or carry a note, such as a check that is temporarily
        // unavailable, so neither ends the wait. The last value seen stays in `after`, and the
        // failure message can tell where the chain stopped.
        const bool settled = test::pumpUntil([&] {
            const AsyncValue<SubscriptionStatus> now = container.read(subscriptionStatusProvider);
            if (now.isLoading() || !now.hasValue()) return false;
            after = *now.valueOrNull();
            return !after.note && after.tier == c.tier;
        });
        EXPECT_TRUE(settled) << c.code << " stayed at " << after.note.value_or("no note");
        EXPECT_EQ(after.tier, c.tier) << c.code;
        EXPECT_EQ(after.isTrial, c.trial) << c.code;
        if (!c.configStatus) {
            ASSERT_EQ(after.expiresAt.has_value(), c.daysLeft.has_value()) << c.code;
            if (!c.daysLeft) continue;
            // The stand-in names the start of a day (UTC): a little less than that many days ahead,
            // a day less when the date changed since.
            const auto now = std::chrono::system_clock::now();
            // With 10 days left, the expiry must be more than 8 and at most 10 days ahead: the
            // start of a day takes off less than one day, and a change of date during the run
            // takes off one more.
            EXPECT_GT(*after.expiresAt, now + (*c.daysLeft - 2) * 24h) << c.code;
            EXPECT_LE(*after.expiresAt, now + *c.daysLeft * 24h) << c.code;
            if (c.tier != SubscriptionTier::full) continue;
            // The days card reads the same expiry.
            ActiveTariffRemainingDays days;
            // The card's provider may settle later than the status, so it is waited for separately
            // until it knows an expiry.
            EXPECT_TRUE(test::pumpUntil([&] {
                const AsyncValue<ActiveTariffRemainingDays> value = container.read(activeTariffRemainingDaysProvider);
                if (value.isLoading() || !value.hasValue()) return false;
                days = *value.valueOrNull();
                return days.known;
            })) << c.code;
            EXPECT_EQ(days.expiresAt, after.expiresAt) << c.code;
            continue;
        }
        ASSERT_FALSE(asked.empty()) << c.code;
        // The chain may ask more than once as the session changes, so the last ask is the one that
        // must carry the account just signed in.
        EXPECT_EQ(asked.back(), world.storage->account().chatId()) << c.code;
    }
}

TEST(TariffLabels, AnExpiryWithoutZoneIsLocalTime) {
    struct Case {
        const char* zone;
        const char* expiry;
        const char* label;
    };
    // Zone names follow the POSIX form, where the sign is reversed: WST5 is 5 h behind UTC and
    // MSK-3 is 3 h ahead. Read as UTC, the bare date would fall at 19:00 on the 9th in WST5, and
    // 23:30 would fall on the 11th in MSK-3. The entry ending in Z is UTC, and so it does give the
    // 9th.
    const std::vector<Case> cases = {
        {"WST5", "2026-03-10", "Подписка активна до 10.03.2026"},
        {"WST5", "2026-03-10T00:30:00", "Подписка активна до 10.03.2026"},
        {"MSK-3", "2026-03-10T23:30:00", "Подписка активна до 10.03.2026"},
        {"WST5", "2026-03-10T00:00:00Z", "Подписка активна до 09.03.2026"},
    };
    for (const Case& c : cases) {
        // Has to cover both the parsing and the offset below; taken in different zones, the two
        // would no longer cancel out and the date could slip by a day.
        const test::ScopedTimeZone zone(c.zone);
        const auto at = parseExpiry(std::string(c.expiry));
        ASSERT_TRUE(at.has_value()) << c.expiry;
        // The offset is asked for the expiry's own instant, not for the present, because a zone's
        // offset can differ between the two.
        EXPECT_EQ(tariffExpiryExactLabel(at, systemLocalOffset(*at)), c.label) << c.zone << " " << c.expiry;
    }
}

}  // namespace
}  // namespace vx
