/*
 * Checks how stored verdicts and settings become the rules a connect uses, and what is kept when a
 * write, a read or a fetch fails. load() brings the storage into memory, so a test that needs
 * rules stores a verdict and loads before it saves or reads. desiredRules() follows the settings,
 * while rulesForConnect() can put held-back rules in their place. The verdict itself is refreshed
 * separately: by age, with one request shared between callers, and without effect on the storage
 * if the account changes meanwhile.
 */
#include <gtest/gtest.h>

#include "app/exceptions/vpn_exceptions_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "tests/app/exceptions_runtime/exceptions_world.h"

namespace vx::test {
namespace {

// GoogleTest builds a new fixture for each test, so settings, clock, queued answers and fetch
// count start afresh.
class Runtime : public ::testing::Test, protected ExceptionsWorld {
protected:
    // Works on a copy of the current settings. The runtime changes only when the result is passed
    // to save().
    VpnExceptionsSettings withSite(const std::string& domain) {
        VpnExceptionsSettings settings = runtime->settings();
        settings.sites.push_back({domain, true});
        return settings;
    }
};

TEST_F(Runtime, WithoutAStoredVerdictThereAreNoRulesAndNothingIsStarted) {
    run(runtime->load(storage));
    // Saving works without a verdict, so the missing rules below come from the account and not
    // from an empty list of sites.
    run(runtime->save(storage, withSite("example.com")));
    EXPECT_FALSE(runtime->accountEligible());
    EXPECT_EQ(runtime->desiredRules(), std::nullopt);
    EXPECT_EQ(runtime->rulesForConnect(), std::nullopt);
    // Without eligibility this note is ignored: nothing reaches the storage, and nothing is kept
    // in memory.
    run(runtime->noteStarted(storage, VpnExceptionRules({"example.com"})));
    EXPECT_EQ(stored("vpn_exceptions_started_v1"), std::nullopt);
    EXPECT_EQ(runtime->startedRules(), std::nullopt);
}

TEST_F(Runtime, TheFirstLoadOfAnEligibleAccountStoresTheCatalogDefaultsOnce) {
    storeEligibility(true, true);
    const VpnExceptionsSettings settings = run(runtime->load(storage));
    EXPECT_EQ(settings.initializedCatalogVersion, 1);
    // These numbers follow the catalog, so a change to its default entries has to be made here
    // too.
    EXPECT_EQ(settings.defaultOn.size(), 20u);
    EXPECT_EQ(settings.knownIds.size(), 20u);
    EXPECT_TRUE(settings.masterOn());
    ASSERT_TRUE(stored("vpn_exceptions_v1"));
    EXPECT_EQ(VpnExceptionsSettings::decode(stored("vpn_exceptions_v1")).defaultOn.size(), 20u);
    // Taken after the first load, so the verdict's own write and the write of the defaults are
    // already counted.
    const int writes = backend->writeCount;
    run(runtime->load(storage));
    EXPECT_EQ(backend->writeCount, writes) << "a second load does not rewrite them";
    ASSERT_TRUE(runtime->desiredRules());
    EXPECT_NE(std::find(runtime->desiredRules()->domains().begin(), runtime->desiredRules()->domains().end(), "vk.com"),
              runtime->desiredRules()->domains().end());
}

TEST_F(Runtime, AServerDefaultOfOffLeavesTheMasterSwitchOff) {
    storeEligibility(true, false);
    run(runtime->load(storage));
    // The account is eligible here. It is the master switch that turns the rules off, and the
    // result is nullopt, not an empty set of rules.
    EXPECT_FALSE(runtime->settings().masterOn());
    EXPECT_EQ(runtime->desiredRules(), std::nullopt);
}

TEST_F(Runtime, AFailedFirstWriteOfTheDefaultsIsLoggedAndTheyAreUsedFromMemory) {
    storeEligibility(true, true);
    // Set after the verdict is stored, so the one failing write falls on the defaults that load()
    // stores. The load itself must not throw.
    backend->failingWrites = 1;
    const VpnExceptionsSettings settings = run(runtime->load(storage));
    EXPECT_EQ(settings.initializedCatalogVersion, 1);
    EXPECT_TRUE(runtime->desiredRules());
    EXPECT_TRUE(log.contains("[vpn_exceptions.v1] the initial settings could not be stored"));
}

TEST_F(Runtime, ASettingsWriteThatFailsIsTakenBack) {
    storeEligibility(true, true);
    run(runtime->load(storage));
    const std::string before = runtime->fingerprintOf(runtime->desiredRules());
    backend->failingWrites = 1;
    // Unlike the first write of the defaults, a failed save() throws to its caller and puts back
    // the settings it had replaced.
    EXPECT_THROW(run(runtime->save(storage, withSite("example.com"))), std::exception);
    EXPECT_EQ(runtime->fingerprintOf(runtime->desiredRules()), before) << "a connect never uses unstored settings";
    EXPECT_TRUE(runtime->settings().sites.empty());
}

TEST_F(Runtime, StoredHeldBackRulesOutOfNormalFormAreRefusedAsStored) {
    storeEligibility(true, true);
    run(runtime->load(storage));
    const VpnExceptionsSettings settings = withSite("example.com");
    run(runtime->save(storage, settings));
    const std::optional<VpnExceptionRules> desired = runtime->desiredRules();
    struct Case {
        Json domains;
        bool heldUsed;
    };
    // Held-back domains are used only as stored, in lower case and ASCII form; they are not
    // converted. One bad entry refuses the whole set: "vk.com" alone is used, but together with
    // "Shop.Example.COM" it is not.
    const std::vector<Case> cases = {
        {Json::array({"vk.com"}), true},
        {Json::array({"Example.com"}), false},
        {Json::array({"vk.com", "Shop.Example.COM"}), false},
        {Json::array({"пример.рф"}), false},
    };
    for (const Case& c : cases) {
        // The held-back entry is built as JSON and decoded, so the domains come in the way stored
        // text does. Its "failed" value is the fingerprint of the current desired rules, without
        // which the entry would not apply in the first place.
        Json record = settings.toJson();
        record["held"] =
            Json{{"failed", runtime->fingerprintOf(desired)},
                 {"good", Json{{"domains", c.domains}, {"android", Json::array()}, {"windows", Json::array()}}}};
        run(runtime->save(storage, VpnExceptionsSettings::decode(record.dump())));
        const std::optional<VpnExceptionRules> rules = runtime->rulesForConnect();
        ASSERT_TRUE(rules) << c.domains.dump();
        // The desired rules also hold example.com and the catalog's sites, so equal domains prove
        // that the held-back set was passed over.
        EXPECT_EQ(rules->domains() == desired->domains(), !c.heldUsed) << c.domains.dump();
        if (c.heldUsed) EXPECT_EQ(rules->toJson()["domains"], c.domains) << c.domains.dump();
    }
}

TEST_F(Runtime, HeldBackRulesReplaceTheOnesThatFailedUntilTheSettingsChange) {
    storeEligibility(true, true);
    run(runtime->load(storage));
    VpnExceptionsSettings settings = withSite("example.com");
    run(runtime->save(storage, settings));
    const std::optional<VpnExceptionRules> desired = runtime->desiredRules();
    const VpnExceptionRules good({"vk.com"});

    // The entry pairs the fingerprint of the rules that failed with the rules to use instead. It
    // applies as long as the desired rules still have that fingerprint.
    settings.held = HeldBack{runtime->fingerprintOf(desired), good};
    run(runtime->save(storage, settings));
    EXPECT_EQ(runtime->rulesForConnect(), good);

    settings.held = HeldBack{runtime->fingerprintOf(desired), VpnExceptionRules()};
    run(runtime->save(storage, settings));
    EXPECT_EQ(runtime->rulesForConnect(), std::nullopt) << "empty held-back rules: connect without exceptions";

    // A refused set is passed over as a whole and the desired rules stand. If only its single
    // program were dropped, the set would be empty and the result nullopt, as in the step before.
    settings.held = HeldBack{runtime->fingerprintOf(desired), VpnExceptionRules({}, {}, {"C:\\Windows\\explorer.exe"})};
    run(runtime->save(storage, settings));
    EXPECT_EQ(runtime->rulesForConnect(), desired) << "held-back rules that are refused are not used";

    settings.held = HeldBack{runtime->fingerprintOf(desired), good};
    // The new site gives the desired rules another fingerprint, while the entry saved with it
    // still names the old one, so it no longer applies.
    settings.sites.push_back({"example.org", true});
    run(runtime->save(storage, settings));
    EXPECT_EQ(runtime->rulesForConnect(), runtime->desiredRules()) << "a changed setting: the new desired rules";
    EXPECT_NE(runtime->rulesForConnect(), good);
}

TEST_F(Runtime, FingerprintOfNothing) {
    // No rules and empty rules share one text. Other rules give 16 characters, so the two cannot
    // be confused.
    EXPECT_EQ(VpnExceptionsRuntime::fingerprintOf(std::nullopt), "none");
    EXPECT_EQ(VpnExceptionsRuntime::fingerprintOf(VpnExceptionRules()), "none");
    EXPECT_EQ(VpnExceptionsRuntime::fingerprintOf(VpnExceptionRules({"a.ru"})).size(), 16u);
}

TEST_F(Runtime, StartedRulesAreStoredAndReadBack) {
    storeEligibility(true, true);
    run(runtime->load(storage));
    run(runtime->noteStarted(storage, VpnExceptionRules({"example.com"})));
    ASSERT_TRUE(stored("vpn_exceptions_started_v1"));
    // Empty rules overwrite the stored ones with "{}" instead of removing the key, and they read
    // back as nullopt.
    run(runtime->noteStarted(storage, VpnExceptionRules()));
    EXPECT_EQ(stored("vpn_exceptions_started_v1"), "{}");
    EXPECT_EQ(runtime->startedRules(), std::nullopt);

    run(storage->vpnExceptions().setStartedJson(VpnExceptionRules({"example.com"}).toJson().dump()));
    // A new runtime has nothing in memory, so what it reports can only come from the storage. It
    // also shows that load() needs neither a fetch nor a Windows folder source.
    auto fresh = std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{.clock = clock});
    run(fresh->load(storage));
    EXPECT_EQ(fresh->startedRules(), VpnExceptionRules({"example.com"}));
    run(storage->vpnExceptions().setStartedJson("{broken"));
    run(fresh->load(storage));
    EXPECT_EQ(fresh->startedRules(), VpnExceptionRules({"example.com"})) << "unreadable text keeps the value";
}

// The result tells whether the verdict changed, not whether a request was made. The limit is
// inclusive: at 60s an age of 59s asks nothing, and an age of exactly 60s asks.
TEST_F(Runtime, RefreshAsksOnlyWhenTheVerdictIsOldEnough) {
    storeEligibility(true, true, clock->utcNow() - 59s);
    EXPECT_FALSE(run(runtime->refreshEligibility(storage, 60s)));
    EXPECT_EQ(fetchCalls, 0);

    storeEligibility(true, true, clock->utcNow() - 60s);
    // Puts the eligible verdict into memory, which is what accountEligible() still reports further
    // down, after the stored one has turned to false.
    run(runtime->load(storage));
    answers.push_back(VpnExceptionsEligibility{"123", true, true, clock->utcNow()});
    EXPECT_FALSE(run(runtime->refreshEligibility(storage, 60s))) << "asked, and the verdict is the same";
    EXPECT_EQ(fetchCalls, 1);

    answers.push_back(VpnExceptionsEligibility{"123", false, false, clock->utcNow()});
    // A limit of 0s makes even a verdict stored a moment ago old enough to ask again.
    EXPECT_TRUE(run(runtime->refreshEligibility(storage, 0s)));
    EXPECT_EQ(VpnExceptionsEligibility::decode(stored("vpn_exceptions_eligibility_v1"))->enabled, false);
    EXPECT_TRUE(runtime->accountEligible()) << "a changed verdict takes effect at the next load";

    answers.push_back(std::nullopt);
    EXPECT_FALSE(run(runtime->refreshEligibility(storage, 0s))) << "no verdict keeps the stored one";
    EXPECT_TRUE(stored("vpn_exceptions_eligibility_v1"));
}

TEST_F(Runtime, RefreshWithAnUnusableAccountAsksNothing) {
    // Zero, the word null in mixed case, an empty or blank id and one with a letter are all
    // unusable. With a limit of 0s and no stored verdict, age cannot be the reason that nothing is
    // asked.
    for (const std::string id : {"0", "NuLL", "", "12a", " "}) {
        run(storage->account().setChatId(id));
        EXPECT_FALSE(run(runtime->refreshEligibility(storage, 0s))) << id;
    }
    EXPECT_EQ(fetchCalls, 0);
}

TEST_F(Runtime, TwoRefreshesAtOnceShareOneRequest) {
    // Only one answer is queued, so a second request would get nullopt and also show in the count.
    answers.push_back(VpnExceptionsEligibility{"123", true, true, clock->utcNow()});
    std::optional<bool> first;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would die with the temporary lambda. The pointer to first has to
    // stay valid until the task ends.
    spawn([](std::shared_ptr<VpnExceptionsRuntime> r, std::shared_ptr<UserStorage> s,
             std::optional<bool>* out) -> QCoro::Task<> { *out = co_await r->refreshEligibility(s, 60s); }(
              runtime, storage, &first),
          "test");
    const bool second = run(runtime->refreshEligibility(storage, 60s));
    EXPECT_EQ(fetchCalls, 1);
    // Both callers get the shared result, which is true because there was no verdict before.
    EXPECT_TRUE(second);
    EXPECT_EQ(first, true);
}

TEST_F(Runtime, AnAccountSwitchDuringTheFetchStoresNothing) {
    answers.push_back(VpnExceptionsEligibility{"123", true, true, clock->utcNow()});
    // The fetch takes 1s, so at 500ms it is still under way. When the answer for "123" arrives the
    // account is "456", and the verdict is dropped.
    const TimerHandle switched = clock->singleShot(500ms, [this] {
        spawn(storage->account().setChatId("456"), "test");
    });
    EXPECT_FALSE(run(runtime->refreshEligibility(storage, 60s)));
    EXPECT_EQ(stored("vpn_exceptions_eligibility_v1"), std::nullopt);
}

}  // namespace
}  // namespace vx::test
