// The record rules of the typed storage, over an in-memory back end and the virtual clock.
#include <gtest/gtest.h>

#include "app/settings/user_storage.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/foundation/json/json.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace storage_keys;

TEST(IsValidChatId, AcceptsTrimmedAsciiDigitsOnly) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"700100200", true},  {"  42 ", true},   {"00", true},    {"0", false},     {" 0 ", false},
        {"NULL", false},      {"null", false},   {"", false},     {"   ", false},   {std::nullopt, false},
        {"42a", false},       {"-42", false},    {"4 2", false},  {"٤٢", false},    {"４２", false},
        {"12345678901234567890123", true},
    };
    for (const auto& [id, valid] : cases) {
        EXPECT_EQ(isValidChatId(id ? std::optional<std::string_view>(*id) : std::nullopt), valid) << id.value_or("<none>");
    }
}

class UserStorageTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<UserStorage> storage;

    void SetUp() override { reopen(); }
    void reopen() { storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock, bearer); }

    std::string now(Clock::Duration shift = {}) const { return formatIsoUtc(clock->utcNow() + shift); }
    void put(std::string_view key, const Json& record) { syncWait(storage->store().setString(std::string(key), record.dump())); }
    bool stored(const std::string& key) {
        VirtualClock::drainEvents(); // removals run detached
        return backend->entries.count(std::string(kSettingsKeyPrefix) + key) != 0;
    }
};

TEST_F(UserStorageTest, IssuedConfigurationRecordsCountOnlyForTheirAccountAgeAndLocation) {
    const Json body = {{"server", "1.2.3.4"}, {"location_id", "fi-hel"}};
    struct Case {
        const char* what;
        Json record;
        std::optional<std::string> location;
        bool answered;
        bool kept;
    };
    const auto record = [&](Json changes) {
        Json r = {{"chat_id", "42"}, {"stored_at", now()}, {"expires_at", nullptr}, {"body", body}};
        for (const auto& [k, v] : changes.items()) r[k] = v;
        return r;
    };
    const std::vector<Case> cases = {
        {"fresh, same location", record({}), "fi-hel", true, true},
        {"another account", record({{"chat_id", "43"}}), "fi-hel", false, false},
        {"exactly 48 h old", record({{"stored_at", now(-48h)}}), "fi-hel", true, true},
        {"48 h and 1 s old", record({{"stored_at", now(-48h - 1s)}}), "fi-hel", false, false},
        {"stored_at unparsable", record({{"stored_at", "yesterday"}}), "fi-hel", false, false},
        {"expires in the future", record({{"expires_at", now(1h)}}), "fi-hel", true, true},
        {"expired a second ago", record({{"expires_at", now(-1s)}}), "fi-hel", false, false},
        {"expires_at unparsable", record({{"expires_at", "soon"}}), "fi-hel", false, false},
        {"empty expires_at", record({{"expires_at", ""}}), "fi-hel", true, true},
        {"body no object", record({{"body", "text"}}), "fi-hel", false, true},
        {"other location", record({}), "nl-ams", false, false},
        {"default route, body names a location", record({}), std::nullopt, false, false},
        {"default route, body without location", record({{"body", {{"server", "1.2.3.4"}}}}), std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        const std::string key = c.location ? std::string(kCandidateIssue) + "@" + *c.location : std::string(kCandidateIssue);
        put(key, c.record);
        const auto answer = storage->readCandidateFullVpnIssue("42", c.location);
        EXPECT_EQ(answer.has_value(), c.answered) << c.what;
        if (answer && c.answered) EXPECT_EQ(*answer, c.record["body"]) << c.what;
        EXPECT_EQ(stored(key), c.kept) << c.what;
        syncWait(storage->store().remove(key));
    }

    syncWait(storage->store().setString(std::string(kCandidateIssue), "{not json"));
    EXPECT_EQ(storage->readCandidateFullVpnIssue("42", std::nullopt), std::nullopt);
    EXPECT_TRUE(stored(std::string(kCandidateIssue))) << "an undecodable record is absent, not removed";
}

TEST_F(UserStorageTest, WrittenCandidatesAreReadBackAndTheProvenOneWins) {
    const Json candidate = {{"server", "1.1.1.1"}, {"expires_at", now(24h)}};
    syncWait(storage->writeCandidateFullVpnIssue("42", candidate, std::nullopt));
    const Json stored = Json::parse(*storage->store().getString(kCandidateIssue));
    EXPECT_EQ(stored["chat_id"], "42");
    EXPECT_EQ(stored["stored_at"], now());
    EXPECT_EQ(stored["expires_at"], candidate["expires_at"]);
    EXPECT_EQ(storage->readCachedFullVpnIssue("42", std::nullopt), candidate);

    const Json proven = {{"server", "2.2.2.2"}};
    put(kCachedIssue, {{"chat_id", "42"}, {"stored_at", now()}, {"expires_at", nullptr}, {"body", proven}});
    EXPECT_EQ(storage->readCachedFullVpnIssue("42", std::nullopt), proven);
}

TEST_F(UserStorageTest, ProveFullVpnIssueWritesOnlyWhatChanged) {
    const Json body = {{"server", "1.1.1.1"}, {"server_port", 443}, {"location_id", "fi-hel"}};
    syncWait(storage->writeCandidateFullVpnIssue("42", body, "fi-hel"));
    syncWait(storage->proveFullVpnIssue("42", body, "fi-hel"));
    EXPECT_EQ(storage->readCandidateFullVpnIssue("42", "fi-hel"), std::nullopt);
    EXPECT_EQ(storage->readCachedFullVpnIssue("42", "fi-hel"), body);

    // The same body again, no candidate: nothing is written.
    const int writes = backend->writeCount;
    syncWait(storage->proveFullVpnIssue("42", body, "fi-hel"));
    EXPECT_EQ(backend->writeCount, writes);

    // The same body as JSON text but another key order is another body.
    const Json reordered = {{"server_port", 443}, {"server", "1.1.1.1"}, {"location_id", "fi-hel"}};
    syncWait(storage->proveFullVpnIssue("42", reordered, "fi-hel"));
    EXPECT_GT(backend->writeCount, writes);
    EXPECT_EQ(storage->readCachedFullVpnIssue("42", "fi-hel")->dump(), reordered.dump());
}

TEST_F(UserStorageTest, LastGoodEntryCountsForTwelveHoursAndTypedFieldsOnly) {
    struct Case {
        const char* what;
        Json record;
        bool answered;
        bool kept;
    };
    const auto record = [&](Json changes) {
        Json r = {{"chat_id", "42"}, {"server", "5.6.7.8"}, {"server_port", 8443}, {"proved_at", now()}};
        for (const auto& [k, v] : changes.items()) r[k] = v;
        return r;
    };
    const std::vector<Case> cases = {
        {"fresh", record({}), true, true},
        {"exactly 12 h old", record({{"proved_at", now(-12h)}}), true, true},
        {"12 h and 1 s old", record({{"proved_at", now(-12h - 1s)}}), false, false},
        {"another account", record({{"chat_id", "7"}}), false, false},
        {"proved_at missing", record({{"proved_at", nullptr}}), false, false},
        {"port as text", record({{"server_port", "8443"}}), false, true},
        {"port as float", record({{"server_port", 8443.0}}), false, true},
        {"empty server", record({{"server", ""}}), false, true},
    };
    for (const Case& c : cases) {
        const std::string key = std::string(kLastGoodEntry) + "@de-fra";
        put(key, c.record);
        const auto entry = storage->readLastGoodFullVpnEntry("42", "de-fra");
        EXPECT_EQ(entry.has_value(), c.answered) << c.what;
        if (entry) EXPECT_EQ(*entry, (Json{{"server", "5.6.7.8"}, {"server_port", 8443}})) << c.what;
        EXPECT_EQ(stored(key), c.kept) << c.what;
        syncWait(storage->store().remove(key));
    }

    syncWait(storage->writeLastGoodFullVpnEntry("42", {{"server", "9.9.9.9"}, {"server_port", 443}, {"extra", 1}}, std::nullopt));
    EXPECT_EQ(Json::parse(*storage->store().getString(kLastGoodEntry)),
              (Json{{"chat_id", "42"}, {"server", "9.9.9.9"}, {"server_port", 443}, {"proved_at", now()}}));
}

TEST_F(UserStorageTest, ClearingIssuedRecordsKeepsThePlainLastGoodEntry) {
    for (const char* key : {"cached_fullvpn_issue_v1", "candidate_fullvpn_issue_v1", "cached_fullvpn_issue_v1@a",
                            "candidate_fullvpn_issue_v1@b", "fullvpn_last_good_entry_v1@c", "fullvpn_last_good_entry_v1",
                            "fullvpn_location_choice_v2"})
        syncWait(storage->store().setString(key, "{}"));
    syncWait(storage->clearCachedFullVpnIssue());
    EXPECT_EQ(storage->store().getKeys(), (std::set<std::string>{"fullvpn_last_good_entry_v1", "fullvpn_location_choice_v2"}));
}

TEST_F(UserStorageTest, AccessSnapshotCountsForItsAccountFor48Hours) {
    syncWait(storage->setChatId("42"));
    syncWait(storage->setFullVpnAccessGranted(true, now(1h)));
    EXPECT_TRUE(storage->cachedFullVpnAccessGranted());
    EXPECT_EQ(storage->store().getBool(kAccessGranted), true);
    EXPECT_EQ((*storage->fullVpnAccessSnapshot())["account"], "42");

    clock->advance(1h + 1s);
    EXPECT_FALSE(storage->fullVpnAccessSnapshot()) << "expired";

    syncWait(storage->setFullVpnAccessGranted(true, std::nullopt));
    clock->advance(48h);
    EXPECT_TRUE(storage->cachedFullVpnAccessGranted()) << "exactly 48 h still counts";
    clock->advance(1s);
    EXPECT_FALSE(storage->cachedFullVpnAccessGranted());

    syncWait(storage->setFullVpnAccessGranted(true, std::nullopt));
    const auto generation = bearer->generation();
    syncWait(storage->setChatId("42"));
    EXPECT_TRUE(storage->cachedFullVpnAccessGranted()) << "the same id keeps the snapshot";
    EXPECT_EQ(bearer->generation(), generation);
    syncWait(storage->setChatId("43"));
    EXPECT_FALSE(storage->fullVpnAccessSnapshot());
    EXPECT_FALSE(storage->store().containsKey(kAccessGranted));
    EXPECT_EQ(bearer->generation(), generation + 1);
}

TEST_F(UserStorageTest, StartHistoryRecordsAndHalves) {
    syncWait(storage->writeRuntimeFailureHistory({3, 0, 5}));
    syncWait(storage->recordSuccessfulStart());
    EXPECT_EQ(storage->readRuntimeFailureHistory(), (RuntimeFailureHistory{3, 0, 2}));

    syncWait(storage->writeRuntimeFailureHistory({3, 0, 0}));
    const int writes = backend->writeCount;
    syncWait(storage->recordSuccessfulStart());
    EXPECT_EQ(backend->writeCount, writes);

    syncWait(storage->recordStartTimeout());
    syncWait(storage->recordCoreCrash());
    EXPECT_EQ(storage->readRuntimeFailureHistory(), (RuntimeFailureHistory{4, 1, 0}));

    syncWait(storage->store().setString(std::string(kRuntimeFailureHistory), R"({"core_crashes":2.9,"start_timeouts":1})"));
    EXPECT_EQ(storage->readRuntimeFailureHistory(), (RuntimeFailureHistory{2, 1, 0}));
    syncWait(storage->store().setString(std::string(kRuntimeFailureHistory), R"({"core_crashes":"2"})"));
    EXPECT_EQ(storage->readRuntimeFailureHistory(), RuntimeFailureHistory{});
}

TEST_F(UserStorageTest, ClearAccountKeepsWhatBelongsToTheDevice) {
    syncWait(storage->setChatId("42"));
    syncWait(storage->setSessionToken("tok"));
    syncWait(storage->setLastMode("gaming"));
    syncWait(storage->setAutoConnectOnStart(true));
    syncWait(storage->setSoundEnabled(false));
    syncWait(storage->setVpnExceptionsJson("{}"));
    syncWait(storage->store().setString("fullvpn_location_choice_v2", "{}"));
    const std::string installId = syncWait(storage->installId());
    const auto generation = bearer->generation();

    syncWait(storage->clearAccount());

    EXPECT_EQ(bearer->generation(), generation + 1);
    EXPECT_EQ(storage->chatId(), std::nullopt);
    EXPECT_EQ(storage->sessionToken(), std::nullopt);
    EXPECT_EQ(storage->lastMode(), std::nullopt);
    EXPECT_FALSE(storage->autoConnectOnStart());
    EXPECT_FALSE(storage->soundEnabled());
    EXPECT_EQ(storage->vpnExceptionsJson(), "{}");
    EXPECT_TRUE(storage->store().containsKey("fullvpn_location_choice_v2"));
    EXPECT_EQ(syncWait(storage->installId()), installId);
}

TEST_F(UserStorageTest, InstallIdIsMadeOnceFromRandomBytes) {
    const std::string id = syncWait(storage->installId());
    EXPECT_EQ(id.size(), 35u);
    EXPECT_EQ(id.rfind("vx-", 0), 0u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos);
    reopen();
    EXPECT_EQ(syncWait(storage->installId()), id);
}

TEST_F(UserStorageTest, DefaultsAndTypedReads) {
    EXPECT_TRUE(storage->notifyVpnEnabled());
    EXPECT_TRUE(storage->soundEnabled());
    EXPECT_TRUE(storage->autoFallbackEnabled());
    EXPECT_FALSE(storage->vpnDisclosureAccepted());
    EXPECT_EQ(storage->liteModeChoice(), LiteModeChoice::automatic);
    syncWait(storage->store().setInt(std::string(kLiteModeChoice), 1));
    EXPECT_EQ(storage->liteModeChoice(), LiteModeChoice::on);
    syncWait(storage->store().setInt(std::string(kLiteModeChoice), 2));
    EXPECT_EQ(storage->liteModeChoice(), LiteModeChoice::off);
    syncWait(storage->store().setString(std::string(kSoundEnabled), "no"));
    EXPECT_TRUE(storage->soundEnabled()) << "a value of another kind reads as absent";

    syncWait(storage->setSessionToken(""));
    EXPECT_EQ(storage->sessionToken(), std::nullopt);

    const auto at = clock->utcNow() + 1500us;
    syncWait(storage->setLastWatchdogReconnectAt(at));
    EXPECT_EQ(storage->lastWatchdogReconnectAt(), clock->utcNow() + 1ms);
    syncWait(storage->store().setInt(std::string(kLastWatchdogReconnect), INT64_MAX));
    EXPECT_EQ(storage->lastWatchdogReconnectAt(), std::nullopt);
}

TEST_F(UserStorageTest, CachedSubscriptionRoundTripsAndUnreadableIsAbsent) {
    clock->setLocalOffset(3h);
    auto raw = std::make_shared<const Json>(Json{{"outbounds", {{{"type", "vless"}, {"tag", "n1"}}}}});
    const SubscriptionConfig config = SubscriptionConfig::fromSingBox(raw, "gaming", clock->utcNow(), {.rawBody = "x"});
    syncWait(storage->writeCachedSubscription(config));
    const auto back = storage->readCachedSubscription();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->raw, *raw);
    EXPECT_EQ(back->node, "n1");
    EXPECT_EQ(back->rawHash, config.rawHash);
    EXPECT_EQ(back->fetchedAt, config.fetchedAt);
    EXPECT_EQ(Json::parse(*storage->store().getString(kCachedSubscription))["fetched_at"], "2026-01-01T03:00:00.000")
        << "kept as local wall time";

    syncWait(storage->store().setString(std::string(kCachedSubscription), R"({"raw":[1]})"));
    EXPECT_EQ(storage->readCachedSubscription(), std::nullopt);
}

}  // namespace
}  // namespace vx
