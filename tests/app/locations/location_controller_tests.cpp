// The location controller: restore, choice generations and what a refresh keeps.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/locations/location_controller.h"
#include "app/settings/settings_table.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

// de-fra is the default location and fi-hel carries no "default" key, so choosing de-fra means the
// default route while choosing fi-hel is a real departure from it.
const char* kCatalogAnswer =
    R"({"status":"ok","locations":[{"location_id":"de-fra","country":"DE","available":true,"default":true},
        {"location_id":"fi-hel","country":"FI","available":true}]})";

// The backend lives as long as the fixture, while start() makes a new store and controller, so
// calling start() again plays a restart over the same stored entries. Both pointers are null until
// the first start(), and a test must write the account it wants restored into the backend before
// that call.
class LocationControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<SettingsStore> store;
    std::optional<LocationsAnswer> answer;  // none: no answer came
    std::shared_ptr<LocationController> controller;
    ListenerList<> accountChanges;

    // A sign-in, switch or logout: the stored account becomes `account` and the controller is told.
    void signIn(std::optional<std::string> account) {
        if (account) {
            syncWait(*clock, store->setString(std::string(storage_keys::kChatId), *account));
        } else {
            syncWait(*clock, store->remove(std::string(storage_keys::kChatId)));
        }
        // Told only after the write has finished, so a listener that reads the store finds the new
        // account and not the old one.
        accountChanges.notify();
        // notify() hands back no task to wait for, so the clock is moved a little to let work
        // begun by the listeners run before the test looks at the state.
        clock->advance(std::chrono::milliseconds(1));
    }

    void start() {
        store = syncWait(*clock, SettingsStore::open(backend));
        controller = LocationController::create({
            .fetch = [this]() -> QCoro::Task<LocationsAnswer> {
                // The value goes in as a parameter because a coroutine copies its parameters into
                // its frame, while captures stay in the lambda object, which is a temporary here.
                // `answer` is read at each fetch, so a test can change it between two refreshes.
                return [](std::optional<LocationsAnswer> a) -> QCoro::Task<LocationsAnswer> {
                    // Thrown inside the coroutine, so it surfaces when the task is awaited and not
                    // from the call to fetch.
                    if (!a) throw std::runtime_error("no answer");
                    co_return *a;
                }(answer);
            },
            .store = [this]() -> QCoro::Task<std::shared_ptr<SettingsStore>> {
                return [](std::shared_ptr<SettingsStore> s) -> QCoro::Task<std::shared_ptr<SettingsStore>> { co_return s; }(store);
            },
            .clock = clock,
            .accountChanges = [this](std::function<void()> changed) { return accountChanges.add(std::move(changed)); },
        });
        syncWait(*clock, controller->ready());
    }
};

TEST_F(LocationControllerTest, ChoicesRaiseTheGenerationOnlyWhenTheyChange) {
    backend->entries["vx.chat_id"] = std::string("42");
    start();
    answer = LocationsAnswer{Json::parse(kCatalogAnswer), 200};
    syncWait(*clock, controller->refresh());
    ASSERT_TRUE(controller->state().catalog);
    syncWait(*clock, controller->choose(std::string("de-fra")));  // the default location: the default route
    EXPECT_EQ(controller->state().generation, 0);
    syncWait(*clock, controller->choose(std::string("fi-hel")));
    EXPECT_EQ(controller->state().generation, 1);
    EXPECT_EQ(store->getString(LocationController::kChoiceKey), R"({"account":"42","location":"fi-hel"})");

    // Restored for the same account; another account's choice reads as the default route.
    controller->dispose();
    // The new store knows only what reached the backend, so the choice and the catalog below were
    // both persisted; this test asks for no second refresh.
    start();
    EXPECT_EQ(controller->state().choice.location, "fi-hel");
    EXPECT_TRUE(controller->state().catalog);
    // Changed beneath the open store; the start() below opens a fresh one that reads 43, which no
    // longer matches the account in the saved record.
    backend->entries["vx.chat_id"] = std::string("43");
    controller->dispose();
    start();
    EXPECT_FALSE(controller->state().choice.location);
}

TEST_F(LocationControllerTest, AnotherAccountOfTheSameRunGetsItsOwnChoice) {
    backend->entries["vx.chat_id"] = std::string("111");
    start();
    answer = LocationsAnswer{Json::parse(kCatalogAnswer), 200};
    syncWait(*clock, controller->refresh());
    syncWait(*clock, controller->choose(std::string("fi-hel")));
    const std::int64_t chosenBy111 = controller->state().generation;

    signIn(std::nullopt);  // 111 logs out
    signIn(std::string("222"));
    const auto now = clock->utcNow();
    EXPECT_EQ(controller->state().choice, (LocationChoice{.account = "222", .location = std::nullopt}));
    EXPECT_EQ(controller->state().chosenLocation()->locationId, "de-fra") << "the picker marks the default";
    EXPECT_EQ(controller->state().target(now, std::string("222")).kind, LocationTargetKind::defaultRoute);
    EXPECT_GT(controller->state().generation, chosenBy111) << "a connect still going to 111's choice is stale";

    syncWait(*clock, controller->choose(std::string("fi-hel")));
    EXPECT_EQ(controller->state().target(now, std::string("222")), (LocationTarget{LocationTargetKind::chosen, "fi-hel"}));
    signIn(std::string("111"));  // 222's choice is not 111's
    // 111 had chosen fi-hel as well, but 222's later choice took its place, so 111 comes back to
    // the default route and not to its own earlier choice.
    EXPECT_EQ(controller->state().target(now, std::string("111")).kind, LocationTargetKind::defaultRoute);
    signIn(std::string("222"));
    EXPECT_EQ(controller->state().choice.location, "fi-hel");

    // Told without a change of account, the choice stays as it is.
    const std::int64_t before = controller->state().generation;
    accountChanges.notify();
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(controller->state().generation, before);
}

// Three outcomes in a row over one loaded catalog: no answer sets unreachable and keeps the
// catalog, a 500 clears unreachable because the server did reply and still keeps it, and a 401
// removes it from the state and from the store.
TEST_F(LocationControllerTest, ARefreshWithoutAnswerKeepsTheCatalogAndADenialDropsIt) {
    start();
    answer = LocationsAnswer{Json::parse(kCatalogAnswer), 200};
    syncWait(*clock, controller->refresh());
    answer.reset();
    syncWait(*clock, controller->refresh());
    EXPECT_TRUE(controller->state().unreachable);
    EXPECT_TRUE(controller->state().catalog);
    answer = LocationsAnswer{Json::parse(R"({"status":"error"})"), 500};
    syncWait(*clock, controller->refresh());
    EXPECT_FALSE(controller->state().unreachable);
    EXPECT_TRUE(controller->state().catalog);
    answer = LocationsAnswer{Json::object(), 401};
    syncWait(*clock, controller->refresh());
    EXPECT_FALSE(controller->state().catalog);
    EXPECT_FALSE(store->getString(LocationController::kCatalogKey));
}

TEST_F(LocationControllerTest, TheConnectedLocationIsRecordedAndForgotten) {
    backend->entries["vx.chat_id"] = std::string("42");
    start();
    controller->noteConnected(std::nullopt);
    clock->advance(std::chrono::milliseconds(1));
    // The default route is stored as a marker, so being connected through it stays distinct from
    // an empty connectedLocation, which means not connected.
    EXPECT_EQ(controller->state().connectedLocation, kDefaultRouteMarker);
    EXPECT_EQ(store->getString(LocationController::kConnectedKey), R"({"account":"42","location":"<default>"})");
    controller->noteDisconnected();
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(controller->state().connectedLocation);
    EXPECT_FALSE(store->getString(LocationController::kConnectedKey));
}

}  // namespace
}  // namespace vx
