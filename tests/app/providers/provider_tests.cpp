/*
 * Checks how a provider container builds values on demand, keeps them, recomputes them when
 * something they watch changes and drops them when their lifetime ends. The providers below are
 * constants that hold only recipes; the built values live in a container, and each test gets a
 * fresh one. Most recomputation starts at counterProvider: a test sets it, and the change runs
 * through the providers that watch it to the listeners. The builders count their runs in the
 * shared `counts`, which must be reset before each test. Time is virtual, so asynchronous
 * providers finish only when a test moves the clock.
 */
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"
#include "app/providers/state_controller.h"

using namespace std::chrono_literals;

namespace {

// The serial is the number of the build that made the object, so two serials tell a kept instance
// from a rebuilt one.
struct Service {
    explicit Service(int s) : serial(s) {}
    int serial;
};

struct Counts {
    int serviceBuilds = 0;
    int queryBuilds = 0;
    int queryDisposals = 0;
    int greetingBuilds = 0;
    int doubledBuilds = 0;
    int lengthBuilds = 0;
    int instantBuilds = 0;
    int toggleDisposals = 0;
    int flakyBuilds = 0;
};
// Global because the provider constants are at namespace scope, where their lambdas have no local
// state to capture. It is shared by all containers, so builds in a second container count here
// too.
Counts counts;

const vx::Provider<std::shared_ptr<Service>> serviceProvider{
    [](const vx::ProviderRef&) { return std::make_shared<Service>(++counts.serviceBuilds); }};

const vx::Provider<std::shared_ptr<Service>> screenQueryProvider{
    [](const vx::ProviderRef& ref) {
        // Registered anew by each build, so every instance that is dropped adds exactly one
        // disposal.
        ref.onDispose([] { ++counts.queryDisposals; });
        return std::make_shared<Service>(++counts.queryBuilds);
    },
    vx::ProviderLifetime::autoDispose};

// The key is handed to the builder, and calling the family again with an equal key refers to the
// same instance.
const vx::ProviderFamily<std::string, std::string> greetingProvider{
    [](const vx::ProviderRef&, const std::string& name) {
        ++counts.greetingBuilds;
        return "hello " + name;
    },
    vx::ProviderLifetime::autoDispose};

const vx::StateProvider<int> counterProvider{[](const vx::ProviderRef&) { return 0; }};

const vx::Provider<int> doubledProvider{[](const vx::ProviderRef& ref) {
    ++counts.doubledBuilds;
    return ref.watch(counterProvider) * 2;
}};

// read() takes the value without creating a dependency, so this provider keeps its first result
// until it is invalidated.
const vx::Provider<int> peekProvider{[](const vx::ProviderRef& ref) { return ref.read(counterProvider); }};

const vx::Provider<int> pickyProvider{[](const vx::ProviderRef& ref) {
    // Watched before the throw, so a failed build still depends on the counter and runs again when
    // it changes.
    const int n = ref.watch(counterProvider);
    if (n == 13) {
        throw std::runtime_error("unlucky");
    }
    return n;
}};

const vx::Provider<int> flakyProvider{[](const vx::ProviderRef&) -> int {
    // Only the first build after a reset of the counts fails, which lets a test see whether an
    // error is kept or the build is retried.
    if (++counts.flakyBuilds == 1) {
        throw std::runtime_error("not ready");
    }
    return 5;
}};

// Depends on itself; reading it must end in a logic_error and not in endless recursion.
const vx::Provider<int> loopProvider{[](const vx::ProviderRef& ref) { return ref.watch(loopProvider) + 1; }};

// Loads for one second of clock time; a negative counter is refused.
const vx::AsyncProvider<std::string> profileProvider{[](vx::ProviderRef ref) -> QCoro::Task<std::string> {
    // Watched before the sleep, so a change of the counter while the load is still waiting already
    // starts a new one.
    const int n = ref.watch(counterProvider);
    const std::shared_ptr<vx::Clock> clock = ref.read(vx::clockProvider);
    co_await clock->sleep(1s);
    if (n < 0) {
        throw std::runtime_error("denied");
    }
    co_return "profile " + std::to_string(n);
}};

// Answers without suspending.
const vx::AsyncProvider<int> instantProvider{
    [](vx::ProviderRef ref) -> QCoro::Task<int> { co_return ref.watch(counterProvider) + 1; }};

const vx::AsyncProvider<int> instantPlusOneProvider{[](vx::ProviderRef ref) -> QCoro::Task<int> {
    ++counts.instantBuilds;
    // co_await binds tighter than +, so 1 is added to the awaited number: counter 0 gives 1 from
    // instantProvider and 2 here.
    co_return co_await ref.watchFuture(instantProvider) + 1;
}};

const vx::AsyncProvider<std::size_t> profileLengthProvider{[](vx::ProviderRef ref) -> QCoro::Task<std::size_t> {
    // Counted ahead of the await, so it records starts, including those of runs that never finish.
    ++counts.lengthBuilds;
    const std::string profile = co_await ref.watchFuture(profileProvider);
    co_return profile.size();
}};

struct Toggle {
    bool on = false;
    int changes = 0;
};

class ToggleController : public vx::StateController<Toggle> {
public:
    ToggleController() : StateController(Toggle{}) {}
    // Publishes a whole new Toggle made from the current one and never edits the state in place.
    void flip() { setState(Toggle{!state().on, state().changes + 1}); }
    void dispose() override {
        ++counts.toggleDisposals;
        // The base class must still run its own disposal; a test expects the lifetime token to be
        // cancelled afterwards.
        StateController::dispose();
    }
};

const vx::ControllerProvider<ToggleController> toggleProvider{
    [](const vx::ProviderRef&) { return std::make_shared<ToggleController>(); }, vx::ProviderLifetime::autoDispose};

std::string describe(const vx::AsyncValue<std::string>& v) {
    // Loading is tested first because a reload keeps the previous value, shown as "loading(profile
    // 0)". The error comes before the data for the same reason: a failed reload can hold both.
    if (v.isLoading()) {
        return v.hasValue() ? "loading(" + *v.valueOrNull() + ")" : "loading";
    }
    return v.hasError() ? "error:" + vx::describeException(v.error()) : "data:" + *v.valueOrNull();
}

class Providers : public ::testing::Test {
protected:
    void SetUp() override {
        counts = Counts{};
        // Must come before anything reads the clock, since an override made after the first read
        // throws.
        useVirtualClock(container);
    }
    // Sleeping computations finish before the clock goes, so no coroutine frame is left behind.
    void TearDown() override { clock->advance(1min); }

    void useVirtualClock(vx::ProviderContainer& c) {
        c.overrideWith(vx::clockProvider,
                       [shared = clock](const vx::ProviderRef&) -> std::shared_ptr<vx::Clock> { return shared; });
    }
    // The next turn of the event loop, when unwatched auto-dispose providers go.
    static void nextTurn() { vx::VirtualClock::drainEvents(); }

    // Declared ahead of the container, so the container is destroyed first; its override also
    // holds a share of the clock.
    std::shared_ptr<vx::VirtualClock> clock = std::make_shared<vx::VirtualClock>();
    vx::ProviderContainer container;
};

TEST_F(Providers, AreCreatedAtTheFirstReadAndKept) {
    EXPECT_FALSE(container.contains(serviceProvider));
    const auto first = container.read(serviceProvider);
    EXPECT_EQ(container.read(serviceProvider), first);
    {
        // Ends with the block, so the next turn finds the provider unwatched; without autoDispose
        // it stays all the same.
        const vx::Subscription watching = container.listen(serviceProvider, [](const auto&) {});
    }
    nextTurn();
    EXPECT_TRUE(container.contains(serviceProvider));
    EXPECT_EQ(container.read(serviceProvider), first);
    EXPECT_EQ(counts.serviceBuilds, 1);

    vx::ProviderContainer other;
    EXPECT_NE(other.read(serviceProvider), first) << "containers share nothing";
}

TEST_F(Providers, AutoDisposeProvidersGoWhenUnwatchedAndComeBackOnTheNextRead) {
    vx::Subscription watching = container.listen(screenQueryProvider, [](const auto&) {});
    const int firstSerial = container.read(screenQueryProvider)->serial;
    watching.cancel();
    // A screen that swaps its subscription within one turn keeps the provider.
    vx::Subscription swapped = container.listen(screenQueryProvider, [](const auto&) {});
    nextTurn();
    EXPECT_TRUE(container.contains(screenQueryProvider));
    EXPECT_EQ(counts.queryBuilds, 1);

    swapped.cancel();
    nextTurn();
    EXPECT_FALSE(container.contains(screenQueryProvider));
    EXPECT_EQ(counts.queryDisposals, 1);

    EXPECT_NE(container.read(screenQueryProvider)->serial, firstSerial);
    EXPECT_EQ(counts.queryBuilds, 2);
    // A plain read builds the value but does not hold it, so it is gone one turn later.
    nextTurn();  // read but never watched
    EXPECT_FALSE(container.contains(screenQueryProvider));
    EXPECT_EQ(counts.queryDisposals, 2);
}

TEST_F(Providers, FamilyKeysAreSeparateInstances) {
    vx::Subscription ann = container.listen(greetingProvider("ann"), [](const auto&) {});
    const vx::Subscription bob = container.listen(greetingProvider("bob"), [](const auto&) {});
    EXPECT_EQ(container.read(greetingProvider("ann")), "hello ann");
    EXPECT_EQ(container.read(greetingProvider("bob")), "hello bob");
    // A third read under a key already built, so the number of builds stays at two.
    EXPECT_EQ(container.read(greetingProvider("ann")), "hello ann");
    EXPECT_EQ(counts.greetingBuilds, 2);

    ann.cancel();
    nextTurn();
    EXPECT_FALSE(container.contains(greetingProvider("ann")));
    EXPECT_TRUE(container.contains(greetingProvider("bob")));
}

TEST_F(Providers, WatchRecomputesOnChangeAndReadDoesNot) {
    std::vector<int> seen;
    // Listening performs the first build, for counter 0, but does not report that value. Setting 3
    // gives 6, the repeated 3 does nothing and the update to 4 gives 8: three builds and two
    // reports.
    vx::Subscription watching = container.listen(doubledProvider, [&](const int& v) { seen.push_back(v); });
    EXPECT_EQ(container.read(peekProvider), 0);

    container.set(counterProvider, 3);
    container.set(counterProvider, 3);  // unchanged: nothing recomputes
    container.update(counterProvider, [](int v) { return v + 1; });

    EXPECT_EQ(seen, (std::vector<int>{6, 8}));
    EXPECT_EQ(counts.doubledBuilds, 3);
    EXPECT_EQ(container.read(peekProvider), 0);
    container.invalidate(peekProvider);
    EXPECT_EQ(container.read(peekProvider), 4);

    // Unwatched, a dependent waits for its next read.
    watching.cancel();
    // With no listener the change to 10 only leaves the value out of date; the fourth build
    // happens at the read, which gives 20.
    container.set(counterProvider, 10);
    EXPECT_EQ(counts.doubledBuilds, 3);
    EXPECT_EQ(container.read(doubledProvider), 20);
    EXPECT_EQ(counts.doubledBuilds, 4);
}

TEST_F(Providers, FailuresReachReadersNotTheCodeThatChangedADependency) {
    vx::LogCapture log;
    std::vector<int> seen;
    const vx::Subscription watching = container.listen(pickyProvider, [&](const int& v) { seen.push_back(v); });

    // The provider is watched, so it recomputes during set(). Its exception goes to the log and to
    // later readers, not to the caller who changed the counter.
    EXPECT_NO_THROW(container.set(counterProvider, 13));
    EXPECT_TRUE(log.contains("[provider_error.v1]"));
    EXPECT_TRUE(log.contains("unlucky"));
    EXPECT_THROW(container.read(pickyProvider), std::runtime_error);
    container.set(counterProvider, 14);  // the failed computation still watches the counter
    // The failure at 13 did not reach this value listener; only the recovery at 14 did.
    EXPECT_EQ(seen, std::vector<int>{14});

    EXPECT_THROW(container.read(flakyProvider), std::runtime_error);
    EXPECT_EQ(container.read(flakyProvider), 5) << "a failed provider is tried again at the next read";
    EXPECT_THROW(container.read(loopProvider), std::logic_error);
}

TEST_F(Providers, AsyncProviderGoesFromLoadingToValueOrError) {
    std::vector<std::string> seen;
    const vx::Subscription watching =
        container.listen(profileProvider, [&](const vx::AsyncValue<std::string>& v) { seen.push_back(describe(v)); });
    EXPECT_EQ(describe(container.read(profileProvider)), "loading");

    clock->advance(1s);
    EXPECT_EQ(container.read(profileProvider).value(), "profile 0");

    // Restarts the load with a value that will be refused; until it ends, readers still see the
    // old profile beside the loading state.
    container.set(counterProvider, -1);
    EXPECT_EQ(describe(container.read(profileProvider)), "loading(profile 0)");
    clock->advance(1s);

    const auto failed = container.read(profileProvider);
    EXPECT_THROW(failed.value(), std::runtime_error);
    EXPECT_EQ(*failed.valueOrNull(), "profile 0") << "the last value stays beside the error";
    // The first "loading" is missing because it was the state when listening began, and only later
    // changes are reported.
    EXPECT_EQ(seen, (std::vector<std::string>{"data:profile 0", "loading(profile 0)", "error:denied"}));
    EXPECT_THROW(vx::syncWait(*clock, container.future(profileProvider)), std::runtime_error);
}

TEST_F(Providers, AnOlderComputationsLateResultIsDropped) {
    std::vector<std::string> seen;
    const vx::Subscription watching =
        container.listen(profileProvider, [&](const vx::AsyncValue<std::string>& v) { seen.push_back(describe(v)); });
    const auto start = clock->monotonicNow();
    clock->advance(500ms);
    // The first load would have ended at 1000 ms. The change at 500 ms starts another full second,
    // so the result comes at 1500 ms and "profile 0" is never reported, although the first sleep
    // also ends on the way.
    container.set(counterProvider, 1);  // the first computation is still sleeping

    EXPECT_EQ(vx::syncWait(*clock, container.future(profileProvider)), "profile 1");
    EXPECT_EQ(clock->monotonicNow() - start, 1500ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "data:profile 1"}));
}

TEST_F(Providers, WatchFutureRecomputesWhenTheSourceRestartsNotWhenItFinishes) {
    const vx::Subscription watching = container.listen(profileLengthProvider, [](const auto&) {});
    EXPECT_EQ(vx::syncWait(*clock, container.future(profileLengthProvider)), std::string("profile 0").size());
    // Still one build: the profile going from loading to finished resumed the waiting computation
    // and did not start it again.
    EXPECT_EQ(counts.lengthBuilds, 1);

    container.set(counterProvider, 12);
    // The restarted source starts its dependent again at once, before the new profile is loaded;
    // the count stays at 2 when that load ends.
    EXPECT_EQ(counts.lengthBuilds, 2);
    EXPECT_EQ(vx::syncWait(*clock, container.future(profileLengthProvider)), std::string("profile 12").size());
    EXPECT_EQ(counts.lengthBuilds, 2);
}

TEST_F(Providers, WatchFutureSeesARestartThatEndsWithoutSuspending) {
    const vx::Subscription watching = container.listen(instantPlusOneProvider, [](const auto&) {});
    EXPECT_EQ(vx::syncWait(*clock, container.future(instantPlusOneProvider)), 2);

    // The source goes straight from one value to the next, from 1 to 6, with no wait in between.
    // The dependent must still notice and run again, giving 7.
    container.set(counterProvider, 5);
    EXPECT_EQ(counts.instantBuilds, 2);
    EXPECT_EQ(vx::syncWait(*clock, container.future(instantPlusOneProvider)), 7);
}

TEST_F(Providers, ControllerPublishesItsStateAndIsDisposedWithItsProvider) {
    std::vector<bool> seen;
    vx::Subscription watching = container.listen(toggleProvider, [&](const Toggle& t) { seen.push_back(t.on); });
    ToggleController& controller = container.controller(toggleProvider);
    // Taken while the controller is alive: the provider's disposal may end the object behind the
    // reference, while the token can still be asked.
    const vx::CancellationToken lifetime = controller.lifetime();
    controller.flip();
    controller.flip();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(container.read(toggleProvider).changes, 2);

    watching.cancel();
    nextTurn();
    EXPECT_EQ(counts.toggleDisposals, 1);
    EXPECT_TRUE(lifetime.isCancelled());
    // Asking again builds a new controller with a default Toggle; the two earlier flips are gone.
    EXPECT_EQ(container.controller(toggleProvider).state().changes, 0) << "a fresh controller";
}

TEST_F(Providers, OverridesApplyBeforeTheFirstReadOnly) {
    vx::ProviderContainer other;
    other.overrideWith(serviceProvider, [](const vx::ProviderRef&) { return std::make_shared<Service>(99); });
    EXPECT_EQ(other.read(serviceProvider)->serial, 99);
    // The provider has been read and its value handed out, so replacing its builder now is
    // refused.
    EXPECT_THROW(
        other.overrideWith(serviceProvider, [](const vx::ProviderRef&) { return std::make_shared<Service>(1); }),
        std::logic_error);
    EXPECT_EQ(container.read(vx::clockProvider), clock);
}

TEST_F(Providers, ClosingTheContainerDisposesControllersAndFailsPendingWaits) {
    auto local = std::make_unique<vx::ProviderContainer>();
    useVirtualClock(*local);
    // Creates the controller by use alone, with no listener, so closing the container is what must
    // dispose it.
    local->controller(toggleProvider).flip();
    // The load needs one second of clock time and the clock does not move before the container
    // goes, so this wait is certain to be unfinished.
    auto pending = local->future(profileProvider);

    local.reset();

    EXPECT_EQ(counts.toggleDisposals, 1);
    // Waits without a clock: the future has to fail because its container was closed, not because
    // the load came to an end.
    EXPECT_THROW(vx::syncWait(std::move(pending)), vx::ProviderDisposedError);
}

}  // namespace
