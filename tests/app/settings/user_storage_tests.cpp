// The typed records of the user storage, over an in-memory back end and the virtual clock.
#include <functional>

#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/settings/user_storage.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace storage_keys;
using records::RecordState;

TEST(IsValidChatId, AcceptsTrimmedAsciiDigitsOnly) {
    // "00" passes while "0" and " 0 " fail, so zero is rejected as trimmed text and not by numeric
    // value. The 23-digit id is too long for a 64-bit integer, so validation must not parse the
    // number. Arabic-Indic and full-width digits fail because only ASCII digits count.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"700100200", true},  {"  42 ", true},   {"00", true},    {"0", false},     {" 0 ", false},
        {"NULL", false},      {"null", false},   {"", false},     {"   ", false},   {std::nullopt, false},
        {"42a", false},       {"-42", false},    {"4 2", false},  {"٤٢", false},    {"４２", false},
        {"12345678901234567890123", true},
    };
    for (const auto& [id, valid] : cases) {
        // The view points into the string held by the case table, which outlives the call.
        EXPECT_EQ(isValidChatId(id ? std::optional<std::string_view>(*id) : std::nullopt), valid) << id.value_or("<none>");
    }
}

// Gives each test a store over an in-memory back end. Back end, clock and bearer outlive a call to
// reopen(), and only the storage is replaced, so reopening plays the part of the next application
// start.
class UserStorageTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    // Tests compare its generation() before and after a change of account: a real change or a
    // logout raises it by one, and setting the same id leaves it alone.
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<UserStorage> storage;

    void SetUp() override { reopen(); }
    // Opening reads the back end afresh, so the new storage shows what was really kept and not
    // what the former store had in memory.
    void reopen() { storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock, bearer); }

    // A negative shift gives a time in the past: now(-48h - 1s) is one second beyond the age limit
    // of an issue.
    std::string now(Clock::Duration shift = {}) const { return formatIsoUtc(clock->utcNow() + shift); }
    // Goes through the open store, so the storage sees the record at once. It also writes to the
    // back end, which is why tests take their writeCount baseline after calling it.
    void put(std::string_view key, const Json& record) { syncWait(storage->store().setString(std::string(key), record.dump())); }
    // Looks in the back end and not in the store, so a key that is gone only from the store's
    // memory would still be reported.
    bool stored(const std::string& key) {
        VirtualClock::drainEvents();  // anything detached has run
        return backend->entries.count(std::string(kSettingsKeyPrefix) + key) != 0;
    }
    // A device that has been used for a while: every key of the table, and a few per location.
    void fillEveryKey() {
        for (const SettingRow& row : kSettingsTable) {
            // A per-location row describes a family of keys, so one member is made up for it: the
            // row "cached_fullvpn_issue_v1" becomes "cached_fullvpn_issue_v1@fi-hel".
            const std::string key =
                row.shape == KeyShape::exact ? std::string(row.key) : std::string(row.key) + "@fi-hel";
            // The value must have the kind the table names, because a typed read treats a value of
            // another kind as absent.
            switch (row.kind) {
                case SettingKind::flag:
                    backend->entries["vx." + key] = true;
                    break;
                case SettingKind::integer:
                    backend->entries["vx." + key] = std::int64_t{7};
                    break;
                case SettingKind::text:
                    // The text repeats its own key behind "secret-", so a test can tell which
                    // setting a leaked or restored value came from.
                    backend->entries["vx." + key] = std::string("secret-" + key);
                    break;
            }
        }
        // This key has no row in the table, so the loop above does not produce it. The logout test
        // needs it present to show that it survives.
        backend->entries["vx.fullvpn_location_choice_v2"] = std::string("{}");
        // Signed in, not being left: a leaving account reads as none.
        backend->entries["vx." + std::string(storage_keys::kAccountLeaving)] = false;
        // The entries were changed beneath the open store, which has to be opened again to see
        // them.
        reopen();
    }
};

// Runs each record through reading, state and purging. Stale means well formed but no longer
// valid, and purging removes it. Unusable means the content has the wrong shape, and purging
// leaves it in place.
TEST_F(UserStorageTest, IssuedConfigurationRecordsCountOnlyForTheirAccountAgeAndLocation) {
    const Json body = {{"server", "1.2.3.4"}, {"location_id", "fi-hel"}};
    struct Case {
        const char* what;
        Json record;
        std::optional<std::string> location;
        RecordState state;
    };
    // Starts from a record that counts and replaces the named fields, so each case differs from a
    // good one in the one thing it is about.
    const auto record = [&](Json changes) {
        Json r = {{"chat_id", "42"}, {"stored_at", now()}, {"expires_at", nullptr}, {"body", body}};
        for (const auto& [k, v] : changes.items()) r[k] = v;
        return r;
    };
    // The age limit includes its last moment: 48 hours is usable and one second more is stale. A
    // time that cannot be parsed is stale, but a null or empty expires_at means no expiry. Without
    // a requested location, the body must not name one either.
    const std::vector<Case> cases = {
        {"fresh, same location", record({}), "fi-hel", RecordState::usable},
        {"another account", record({{"chat_id", "43"}}), "fi-hel", RecordState::stale},
        {"exactly 48 h old", record({{"stored_at", now(-48h)}}), "fi-hel", RecordState::usable},
        {"48 h and 1 s old", record({{"stored_at", now(-48h - 1s)}}), "fi-hel", RecordState::stale},
        {"stored_at unparsable", record({{"stored_at", "yesterday"}}), "fi-hel", RecordState::stale},
        {"expires in the future", record({{"expires_at", now(1h)}}), "fi-hel", RecordState::usable},
        {"expired a second ago", record({{"expires_at", now(-1s)}}), "fi-hel", RecordState::stale},
        {"expires_at unparsable", record({{"expires_at", "soon"}}), "fi-hel", RecordState::stale},
        {"empty expires_at", record({{"expires_at", ""}}), "fi-hel", RecordState::usable},
        {"body no object", record({{"body", "text"}}), "fi-hel", RecordState::unusable},
        {"other location", record({}), "nl-ams", RecordState::stale},
        {"default route, body names a location", record({}), std::nullopt, RecordState::stale},
        {"default route, body without location", record({{"body", {{"server", "1.2.3.4"}}}}), std::nullopt,
         RecordState::usable},
    };
    auto issues = storage->fullVpnIssues();
    for (const Case& c : cases) {
        const std::string key = perLocationKey(kCandidateIssue, c.location);
        put(key, c.record);
        // Taken after put(), which has written the record itself. From here on, only a read or a
        // purge can change the count.
        const int writes = backend->writeCount;

        const auto answer = issues.candidate("42", c.location);
        EXPECT_EQ(answer.has_value(), c.state == RecordState::usable) << c.what;
        if (answer) EXPECT_EQ(*answer, c.record["body"]) << c.what;
        EXPECT_EQ(issues.candidateState("42", c.location), c.state) << c.what;
        // No proven record is stored in this loop, so cached() falls back to the candidate and
        // must give the same answer, including none.
        EXPECT_EQ(issues.cached("42", c.location), answer) << c.what;
        EXPECT_TRUE(stored(key)) << c.what << ": a read never removes";
        EXPECT_EQ(backend->writeCount, writes) << c.what << ": a read never writes";

        syncWait(issues.purgeStale("42", c.location));
        EXPECT_EQ(stored(key), c.state != RecordState::stale) << c.what;
        // A purge that finds nothing stale must not touch the back end, so an unusable record
        // costs no write.
        EXPECT_EQ(backend->writeCount, writes + (c.state == RecordState::stale ? 1 : 0)) << c.what;
        // Most cases share the fi-hel key, so the record is removed before the next case starts.
        syncWait(storage->store().remove(key));
    }

    // Text that does not parse has no account or age to judge, so it has to come out as absent and
    // be left by the purge.
    syncWait(storage->store().setString(std::string(kCandidateIssue), "{not json"));
    EXPECT_EQ(issues.candidate("42", std::nullopt), std::nullopt);
    EXPECT_EQ(issues.candidateState("42", std::nullopt), RecordState::absent);
    syncWait(issues.purgeStale("42", std::nullopt));
    EXPECT_TRUE(stored(std::string(kCandidateIssue))) << "an undecodable record is absent, not stale";
}

// The two fi-hel records are stale for different reasons, the proven one by account and the
// candidate by its 49 hours. The purge must judge them separately yet remove them together.
TEST_F(UserStorageTest, PurgingRemovesTheStaleProvenAndCandidateTogether) {
    auto issues = storage->fullVpnIssues();
    const Json body = {{"server", "1.1.1.1"}, {"location_id", "fi-hel"}};
    put(perLocationKey(kCachedIssue, "fi-hel"), {{"chat_id", "7"}, {"stored_at", now()}, {"body", body}});
    put(perLocationKey(kCandidateIssue, "fi-hel"), {{"chat_id", "42"}, {"stored_at", now(-49h)}, {"body", body}});
    // Just as stale for account 42 as the first record, so its survival shows that the purge is
    // confined to the location it was given.
    put(perLocationKey(kCachedIssue, "nl-ams"), {{"chat_id", "7"}, {"stored_at", now()}, {"body", body}});
    EXPECT_EQ(issues.cached("42", "fi-hel"), std::nullopt);
    const int writes = backend->writeCount;
    syncWait(issues.purgeStale("42", "fi-hel"));
    EXPECT_EQ(backend->writeCount, writes + 1) << "one write for both";
    EXPECT_FALSE(stored("cached_fullvpn_issue_v1@fi-hel"));
    EXPECT_FALSE(stored("candidate_fullvpn_issue_v1@fi-hel"));
    EXPECT_TRUE(stored("cached_fullvpn_issue_v1@nl-ams")) << "only the location asked about";
}

TEST_F(UserStorageTest, WrittenCandidatesAreReadBackAndTheProvenOneWins) {
    auto issues = storage->fullVpnIssues();
    // The expiry is part of the issued body. writeCandidate() must copy it into the surrounding
    // record, where the validity check looks for it.
    const Json candidate = {{"server", "1.1.1.1"}, {"expires_at", now(24h)}};
    syncWait(issues.writeCandidate("42", candidate, std::nullopt));
    const Json stored = Json::parse(*storage->store().getString(kCandidateIssue));
    EXPECT_EQ(stored["chat_id"], "42");
    // The virtual clock has not moved since the write, so the stamp can be compared exactly.
    EXPECT_EQ(stored["stored_at"], now());
    EXPECT_EQ(stored["expires_at"], candidate["expires_at"]);
    // With no proven record yet, cached() answers with the candidate's body.
    EXPECT_EQ(issues.cached("42", std::nullopt), candidate);

    const Json proven = {{"server", "2.2.2.2"}};
    // Puts a proven record beside the candidate, which stays stored and valid. The next read
    // therefore shows precedence and not the lack of an alternative.
    put(kCachedIssue, {{"chat_id", "42"}, {"stored_at", now()}, {"expires_at", nullptr}, {"body", proven}});
    EXPECT_EQ(issues.cached("42", std::nullopt), proven);
}

// prove() moves a body from candidate to proven. It skips the write when the stored body is the
// same and there is no candidate left to remove.
TEST_F(UserStorageTest, ProvingWritesOnceAndOnlyWhatChanged) {
    auto issues = storage->fullVpnIssues();
    const Json body = {{"server", "1.1.1.1"}, {"server_port", 443}, {"location_id", "fi-hel"}};
    syncWait(issues.writeCandidate("42", body, "fi-hel"));
    int writes = backend->writeCount;
    syncWait(issues.prove("42", body, "fi-hel"));
    EXPECT_EQ(backend->writeCount, writes + 1) << "the proven record and the candidate's removal in one write";
    // cached() still finds the body after this, so it must now come from the proven record.
    EXPECT_EQ(issues.candidate("42", "fi-hel"), std::nullopt);
    EXPECT_EQ(issues.cached("42", "fi-hel"), body);

    // The same body again, no candidate: nothing is written.
    writes = backend->writeCount;
    syncWait(issues.prove("42", body, "fi-hel"));
    EXPECT_EQ(backend->writeCount, writes);

    // The same body as JSON text but another key order is another body.
    const Json reordered = {{"server_port", 443}, {"server", "1.1.1.1"}, {"location_id", "fi-hel"}};
    // Json keeps keys in insertion order, so the text now starts with server_port instead of
    // server. That difference is enough for one more write.
    syncWait(issues.prove("42", reordered, "fi-hel"));
    EXPECT_EQ(backend->writeCount, writes + 1);
    // Compares the text, because the order of the keys is what this step is about.
    EXPECT_EQ(issues.cached("42", "fi-hel")->dump(), reordered.dump());
}

TEST_F(UserStorageTest, LastGoodEntryCountsForTwelveHoursAndTypedFieldsOnly) {
    struct Case {
        const char* what;
        Json record;
        RecordState state;
    };
    // As with the issues, a valid record with single fields replaced. A null value overwrites the
    // field and does not drop it, so the "proved_at missing" case stores an explicit null.
    const auto record = [&](Json changes) {
        Json r = {{"chat_id", "42"}, {"server", "5.6.7.8"}, {"server_port", 8443}, {"proved_at", now()}};
        for (const auto& [k, v] : changes.items()) r[k] = v;
        return r;
    };
    // The limit is 12 hours inclusive. A wrong account or time makes the entry stale, while a port
    // that is not an integer or an empty server makes it unusable. Even 8443.0 is refused,
    // although its value is whole.
    const std::vector<Case> cases = {
        {"fresh", record({}), RecordState::usable},
        {"exactly 12 h old", record({{"proved_at", now(-12h)}}), RecordState::usable},
        {"12 h and 1 s old", record({{"proved_at", now(-12h - 1s)}}), RecordState::stale},
        {"another account", record({{"chat_id", "7"}}), RecordState::stale},
        {"proved_at missing", record({{"proved_at", nullptr}}), RecordState::stale},
        {"port as text", record({{"server_port", "8443"}}), RecordState::unusable},
        {"port as float", record({{"server_port", 8443.0}}), RecordState::unusable},
        {"empty server", record({{"server", ""}}), RecordState::unusable},
    };
    auto lastGood = storage->lastGoodEntry();
    for (const Case& c : cases) {
        const std::string key = std::string(kLastGoodEntry) + "@de-fra";
        put(key, c.record);
        const int writes = backend->writeCount;
        const auto entry = lastGood.read("42", "de-fra");
        EXPECT_EQ(entry.has_value(), c.state == RecordState::usable) << c.what;
        // Only the address and port are handed out, without the account and the time of proof. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        if (entry) EXPECT_EQ(*entry, (Json{{"server", "5.6.7.8"}, {"server_port", 8443}})) << c.what;
        EXPECT_EQ(lastGood.state("42", "de-fra"), c.state) << c.what;
        EXPECT_TRUE(stored(key)) << c.what << ": a read never removes";
        EXPECT_EQ(backend->writeCount, writes) << c.what;
        // Uses the same rule as for issues: stale entries are removed, and unusable ones remain
        // for the assertion below to find.
        syncWait(lastGood.purgeStale("42", "de-fra"));
        EXPECT_EQ(stored(key), c.state != RecordState::stale) << c.what;
        syncWait(storage->store().remove(key));
    }

    // The field "extra" must not reach the stored record. write() keeps server and server_port and
    // adds the account and the current time itself.
    syncWait(lastGood.write("42", {{"server", "9.9.9.9"}, {"server_port", 443}, {"extra", 1}}, std::nullopt));
    EXPECT_EQ(Json::parse(*storage->store().getString(kLastGoodEntry)),
              (Json{{"chat_id", "42"}, {"server", "9.9.9.9"}, {"server_port", 443}, {"proved_at", now()}}));
    syncWait(lastGood.clear());
    EXPECT_FALSE(stored(std::string(kLastGoodEntry)));
}

// Ten keys go in and three stay. Keys with "@" after a cache family's name are removed, even with
// an empty location as in "fullvpn_last_good_entry_v1@". The one ending in "v1x" belongs to no
// family and is kept.
TEST_F(UserStorageTest, ClearingTheCacheIsOneWriteAndKeepsThePlainLastGoodEntry) {
    for (const char* key :
         {"cached_sub", "cached_fullvpn_issue_v1", "candidate_fullvpn_issue_v1", "cached_fullvpn_issue_v1@a",
          "candidate_fullvpn_issue_v1@b", "fullvpn_last_good_entry_v1@c", "fullvpn_last_good_entry_v1@",
          "fullvpn_last_good_entry_v1", "fullvpn_last_good_entry_v1x", "fullvpn_location_choice_v2"})
        syncWait(storage->store().setString(key, "{}"));
    // The ten setup writes lie before this baseline, so the difference belongs to clearCache()
    // alone.
    const int writes = backend->writeCount;
    syncWait(storage->clearCache());
    EXPECT_EQ(backend->writeCount, writes + 1);
    EXPECT_EQ(storage->store().getKeys(),
              (std::set<std::string>{"fullvpn_last_good_entry_v1", "fullvpn_last_good_entry_v1x",
                                     "fullvpn_location_choice_v2"}));
}

TEST_F(UserStorageTest, ADenialRemovesTheIssuedBodiesAndTheDoorsOfTheChosenLocations) {
    // The flag says whether the key survives. Entries with a location go together with the issues,
    // while the plain last good entry, the location choice and the access flag stay.
    const std::vector<std::pair<const char*, bool>> keys = {
        {"cached_fullvpn_issue_v1", false},
        {"candidate_fullvpn_issue_v1", false},
        {"cached_fullvpn_issue_v1@fi-hel", false},
        {"candidate_fullvpn_issue_v1@nl-ams", false},
        {"fullvpn_last_good_entry_v1@fi-hel", false},
        {"fullvpn_last_good_entry_v1@nl-ams", false},
        {"fullvpn_last_good_entry_v1", true},
        {"fullvpn_last_good_entry_v1x", true},
        {"fullvpn_location_choice_v2", true},
        {"fullvpn_access_granted_v1", true},
    };
    for (const auto& [key, kept] : keys) syncWait(storage->store().setString(key, "{}"));
    const int writes = backend->writeCount;
    syncWait(storage->fullVpnIssues().clearAll());
    EXPECT_EQ(backend->writeCount, writes + 1) << "one write";
    // Checks the back end directly, so a removal made only in the store's memory would show up as
    // a failure.
    for (const auto& [key, kept] : keys) EXPECT_EQ(stored(key), kept) << key;
}

TEST_F(UserStorageTest, AnAccountChangeRemovesWhatNoLongerCountsInTheSameWrite) {
    const Json helBody = {{"location_id", "fi-hel"}};
    // Writes four records while account 42 is current. Two belong to 42 and two to 43, so a switch
    // to 43 turns around which of them can count.
    const auto seed = [&] {
        put(kCachedIssue, {{"chat_id", "42"}, {"stored_at", now()}, {"body", Json::object()}});
        // Stale for the current account but valid for 43, so this is the one record that must
        // outlive the switch.
        put(perLocationKey(kCandidateIssue, "fi-hel"), {{"chat_id", "43"}, {"stored_at", now()}, {"body", helBody}});
        put(perLocationKey(kLastGoodEntry, "fi-hel"),
            {{"chat_id", "42"}, {"server", "1.2.3.4"}, {"server_port", 443}, {"proved_at", now()}});
        // Belongs to the new account but is 13 hours old. It must go as well, which shows that the
        // switch checks age and not only the account.
        put(kLastGoodEntry, {{"chat_id", "43"}, {"server", "1.2.3.4"}, {"server_port", 443}, {"proved_at", now(-13h)}});
    };
    struct Case {
        const char* what;
        std::function<QCoro::Task<>(AccountRecord)> change;
        std::vector<std::string> left;  // of the four records
    };
    const std::vector<std::string> all = {"cached_fullvpn_issue_v1", "candidate_fullvpn_issue_v1@fi-hel",
                                          "fullvpn_last_good_entry_v1", "fullvpn_last_good_entry_v1@fi-hel"};
    // The three ways to store a new account must clean up alike. Setting the same id leaves all
    // four records, even those of account 43, so the cleanup depends on the id really changing.
    const std::vector<Case> cases = {
        {"setChatId", [](AccountRecord a) { return a.setChatId("43"); }, {"candidate_fullvpn_issue_v1@fi-hel"}},
        {"storeSignIn", [](AccountRecord a) { return a.storeSignIn("43", std::string("token")); },
         {"candidate_fullvpn_issue_v1@fi-hel"}},
        {"storeHandOver", [](AccountRecord a) { return a.storeHandOver("43", std::nullopt, std::nullopt); },
         {"candidate_fullvpn_issue_v1@fi-hel"}},
        {"the same id", [](AccountRecord a) { return a.setChatId("42"); }, all},
    };
    for (const Case& c : cases) {
        // Must come before seed(): after the first case the account is 43, and going back to 42 is
        // itself a change that would remove seeded records.
        syncWait(storage->account().setChatId("42"));
        seed();
        const int writes = backend->writeCount;
        syncWait(c.change(storage->account()));
        // Setting the same id is expected to write once too. What differs in that case is the
        // content of the write, not the number of writes.
        EXPECT_EQ(backend->writeCount, writes + 1) << c.what;
        std::vector<std::string> left;
        // Walks the keys in the order of the full list, so the result can be compared with the
        // expected vector directly.
        for (const std::string& key : all) {
            if (stored(key)) left.push_back(key);
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

// purgeStaleRecords() takes no account or location. It judges the records of all locations against
// the stored account, so the id has to be set first.
TEST_F(UserStorageTest, PurgingTheStaleRecordsOfEveryLocationIsOneWriteOrNone) {
    syncWait(storage->account().setChatId("42"));
    put(kCachedIssue, {{"chat_id", "42"}, {"stored_at", now()}, {"body", Json::object()}});
    int writes = backend->writeCount;
    syncWait(storage->purgeStaleRecords());
    EXPECT_EQ(backend->writeCount, writes) << "nothing stale, nothing written";
    // These two are stale for different reasons and lie in different families: an issue of account
    // 7 and an entry one second past its 12 hours. One write must cover both.
    put(perLocationKey(kCachedIssue, "a"), {{"chat_id", "7"}, {"stored_at", now()}, {"body", {{"location_id", "a"}}}});
    put(perLocationKey(kLastGoodEntry, "b"),
        {{"chat_id", "42"}, {"server", "1.2.3.4"}, {"server_port", 443}, {"proved_at", now(-12h - 1s)}});
    writes = backend->writeCount;
    syncWait(storage->purgeStaleRecords());
    EXPECT_EQ(backend->writeCount, writes + 1);
    EXPECT_FALSE(stored("cached_fullvpn_issue_v1@a"));
    EXPECT_FALSE(stored("fullvpn_last_good_entry_v1@b"));
    EXPECT_TRUE(stored("cached_fullvpn_issue_v1"));
}

TEST_F(UserStorageTest, AccessSnapshotCountsForItsAccountFor48Hours) {
    auto access = storage->access();
    syncWait(storage->account().setChatId("42"));
    int writes = backend->writeCount;
    // The second argument is the expiry, so this snapshot ends after one hour although its age
    // limit is 48.
    syncWait(access.setGranted(true, now(1h)));
    EXPECT_EQ(backend->writeCount, writes + 1) << "the snapshot and the flag in one write";
    EXPECT_TRUE(access.granted());
    // The flag has a key of its own beside the snapshot, so both have to change together or they
    // could contradict each other.
    EXPECT_EQ(storage->store().getBool(kAccessGranted), true);
    EXPECT_EQ((*access.snapshot())["account"], "42");

    clock->advance(1h + 1s);
    EXPECT_FALSE(access.snapshot()) << "expired";

    // Without an expiry the 48-hour age limit decides alone. The new snapshot is stamped with the
    // clock's current time, after the advance above.
    syncWait(access.setGranted(true, std::nullopt));
    clock->advance(48h);
    EXPECT_TRUE(access.granted()) << "exactly 48 h still counts";
    clock->advance(1s);
    EXPECT_FALSE(access.granted());

    // The previous snapshot has just run out, so a new one is needed before the account changes
    // can be tested.
    syncWait(access.setGranted(true, std::nullopt));
    // The baseline for both changes: the same id must leave it equal, and the real switch must
    // raise it by exactly one.
    const auto generation = bearer->generation();
    syncWait(storage->account().setChatId("42"));
    EXPECT_TRUE(access.granted()) << "the same id keeps the snapshot";
    EXPECT_EQ(bearer->generation(), generation);
    writes = backend->writeCount;
    syncWait(storage->account().setChatId("43"));
    EXPECT_EQ(backend->writeCount, writes + 1) << "the new id and the removals in one write";
    // The clock has not moved since the grant, so the snapshot is gone because of the switch and
    // not because of its age.
    EXPECT_FALSE(access.snapshot());
    EXPECT_FALSE(storage->store().containsKey(kAccessGranted));
    EXPECT_EQ(bearer->generation(), generation + 1);
}

// The new id and the removal of the old snapshot share one batch. If that batch fails, neither may
// take effect, or the snapshot of 42 could be lost or end up beside account 43.
TEST_F(UserStorageTest, AFailedAccountSwitchKeepsTheOldAccountAndItsSnapshot) {
    syncWait(storage->account().setChatId("42"));
    syncWait(storage->access().setGranted(true, std::nullopt));
    const SettingsMap before = backend->entries;
    // Makes just the next write fail.
    backend->failingWrites = 1;
    EXPECT_ANY_THROW(syncWait(storage->account().setChatId("43")));
    EXPECT_EQ(backend->entries, before);
    // The back end was compared above. This line checks the store's own view, which must have gone
    // back to the old id as well.
    EXPECT_EQ(storage->account().chatId(), "42");
    EXPECT_TRUE(storage->access().granted());
}

// A stored record nested deeper than the tree's recursive copy survives is unusable, not a crash.
TEST_F(UserStorageTest, ARecordNestedTooDeepReadsAsNone) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Account, time and expiry are all valid, so the depth of the body is the only thing that can
    // make this record count as none. It is put together as text, so no deep tree is needed to
    // build it.
    const std::string issue =
        R"({"chat_id":"42","stored_at":")" + now() + R"(","expires_at":null,"body":{"deep":)" + deep + "}}";
    syncWait(storage->store().setString(std::string(kCachedIssue), issue));
    syncWait(storage->store().setString(std::string(kCandidateIssue), issue));
    syncWait(storage->store().setString(std::string(kRuntimeFailureHistory), R"({"core_crashes":1,"x":)" + deep + "}"));
    EXPECT_FALSE(storage->fullVpnIssues().cached("42", std::nullopt));
    EXPECT_FALSE(storage->fullVpnIssues().candidate("42", std::nullopt));
    // The count of one crash beside the deep value is not salvaged: the whole history falls back
    // to its default.
    EXPECT_EQ(storage->failures().history(), RuntimeFailureHistory{});
}

TEST_F(UserStorageTest, StartHistoryRecordsAndHalves) {
    auto failures = storage->failures();
    // The first two numbers are the core crashes and the start timeouts. A successful start leaves
    // both alone and halves the third, with 5 becoming 2 by integer division.
    syncWait(failures.writeHistory({3, 0, 5}));
    syncWait(failures.recordSuccessfulStart());
    EXPECT_EQ(failures.history(), (RuntimeFailureHistory{3, 0, 2}));

    // With the third number already at zero there is nothing to halve, so a successful start must
    // not cause a write.
    syncWait(failures.writeHistory({3, 0, 0}));
    const int writes = backend->writeCount;
    syncWait(failures.recordSuccessfulStart());
    EXPECT_EQ(backend->writeCount, writes);

    syncWait(failures.recordStartTimeout());
    syncWait(failures.recordCoreCrash());
    // The crash raises the first number from 3 to 4, and the timeout raises the second from 0 to
    // 1.
    EXPECT_EQ(failures.history(), (RuntimeFailureHistory{4, 1, 0}));

    // A fractional count is cut down, not rounded, so 2.9 reads as 2. The third field is missing
    // and reads as 0.
    syncWait(storage->store().setString(std::string(kRuntimeFailureHistory), R"({"core_crashes":2.9,"start_timeouts":1})"));
    EXPECT_EQ(failures.history(), (RuntimeFailureHistory{2, 1, 0}));
    // A count stored as text is not converted, so the history reads as its default.
    syncWait(storage->store().setString(std::string(kRuntimeFailureHistory), R"({"core_crashes":"2"})"));
    EXPECT_EQ(failures.history(), RuntimeFailureHistory{});
}

// The values are chosen to differ from their defaults. A later read then tells a setting that was
// kept from one that was cleared and fell back.
TEST_F(UserStorageTest, ClearAccountKeepsWhatBelongsToTheDevice) {
    syncWait(storage->account().setChatId("42"));
    syncWait(storage->account().setSessionToken("tok"));
    syncWait(storage->preferences().setLastMode("gaming"));
    syncWait(storage->preferences().setAutoConnectOnStart(true));
    syncWait(storage->preferences().setSoundEnabled(false));
    syncWait(storage->vpnExceptions().setListJson("{}"));
    syncWait(storage->store().setString("fullvpn_location_choice_v2", "{}"));
    const std::string installId = syncWait(storage->device().ensureInstallId());
    // Setting the chat id above may already have changed the generation, so the baseline is taken
    // just before logging out.
    const auto generation = bearer->generation();

    syncWait(storage->clearAccount());

    EXPECT_EQ(bearer->generation(), generation + 1);
    EXPECT_EQ(storage->account().chatId(), std::nullopt);
    EXPECT_EQ(storage->account().sessionToken(), std::nullopt);
    EXPECT_EQ(storage->preferences().lastMode(), std::nullopt);
    // Was stored as true and falls back to false, so it has been cleared. Sound was stored as
    // false against a default of true, so reading false below means it was kept.
    EXPECT_FALSE(storage->preferences().autoConnectOnStart());
    EXPECT_FALSE(storage->preferences().soundEnabled());
    EXPECT_EQ(storage->vpnExceptions().listJson(), "{}");
    EXPECT_TRUE(storage->store().containsKey("fullvpn_location_choice_v2"));
    EXPECT_EQ(storage->device().installId(), installId);
}

// Fills the whole table first, so a row whose logout behaviour changes, or a new row, alters the
// set of keys left and fails the comparison below.
TEST_F(UserStorageTest, ClearAccountIsExactlyOneWriteOfTheTablesLogoutColumn) {
    fillEveryKey();
    const int writes = backend->writeCount;
    syncWait(storage->clearAccount());
    ASSERT_EQ(backend->writeCount, writes + 1);

    std::set<std::string> kept;
    // The back end's keys carry the prefix, and it is cut off to compare them with the bare names.
    for (const auto& [key, value] : backend->entries) kept.insert(key.substr(kSettingsKeyPrefix.size()));
    // Written out by hand and not computed from the table, since an expectation taken from the
    // table would agree with any mistake in it.
    const std::set<std::string> expected = {"install_id_v1",
                                            "onboarding_done",
                                            "vpn_disclosure_accepted_v1",
                                            "vornstars_player_tag",
                                            "auto_fallback_enabled",
                                            "notify_vpn_enabled",
                                            "notify_autofallback_enabled",
                                            "sound_enabled",
                                            "lite_mode_choice",
                                            "runtime_failure_history",
                                            "last_watchdog_reconnect_epoch_ms",
                                            "vpn_exceptions_v1",
                                            "vpn_exceptions_eligibility_v1",
                                            "vpn_exceptions_started_v1",
                                            "fullvpn_location_choice_v2"};
    EXPECT_EQ(kept, expected);
    // The open store must show the same keys as the back end without being reopened.
    EXPECT_EQ(storage->store().getKeys(), expected);
    // Every key the old hand-written list removed is in the one batch.
    const SettingsBatch& batch = backend->batches.back();
    for (const char* key : {"fullvpn_access_snapshot_v2",
                            "chat_id",
                            "account_verified_v1",
                            "auth_session_token_v1",
                            "tg_id",
                            "cached_sub",
                            "cached_fullvpn_issue_v1",
                            "candidate_fullvpn_issue_v1",
                            "cached_fullvpn_issue_v1@fi-hel",
                            "candidate_fullvpn_issue_v1@fi-hel",
                            "fullvpn_last_good_entry_v1@fi-hel",
                            "fullvpn_last_good_entry_v1",
                            "fullvpn_access_granted_v1",
                            "entitlement_cache_json",
                            "entitlement_cache_fetched_at_ms",
                            "fullvpn_handoff_token",
                            "auto_smart_enabled_v1",
                            "auto_smart_stopped_by_user_v1",
                            "last_mode",
                            "auto_connect_on_start_v1"}) {
        // find() yields a pointer to the change recorded for a key. Null means that the batch does
        // not mention the key, and a change without a value is a removal.
        const auto* change = batch.find(std::string(kSettingsKeyPrefix) + key);
        // Stops the test here, because the next line dereferences the pointer.
        ASSERT_NE(change, nullptr) << key;
        EXPECT_FALSE(change->has_value()) << key;
    }
}

TEST_F(UserStorageTest, AFailingBackEndDuringClearAccountLeavesEveryKeyAsItWas) {
    fillEveryKey();
    const SettingsMap before = backend->entries;
    std::map<std::string, std::optional<std::string>> viewBefore;
    // getString() gives none for flags and integers, so those are compared by key here and by
    // value through the back end's entries.
    for (const std::string& key : storage->store().getKeys()) viewBefore[key] = storage->store().getString(key);
    const std::set<std::string> keysBefore = storage->store().getKeys();
    // The two failures catch different mistakes. After a single failure a hidden retry would
    // succeed and clear the account, while a lasting failure shows that nothing is done in part.
    for (const bool failOnce : {true, false}) {
        if (failOnce) {
            backend->failingWrites = 1;
        } else {
            backend->failWrites = true;
        }
        const int writes = backend->writeCount;
        EXPECT_ANY_THROW(syncWait(storage->clearAccount()));
        EXPECT_EQ(backend->writeCount, writes + 1) << "one write tried, no retry, no partial second write";
        EXPECT_EQ(backend->entries, before) << "the back end holds every key as it was";
        EXPECT_EQ(storage->store().getKeys(), keysBefore) << "the store shows every key again";
        for (const auto& [key, value] : viewBefore) EXPECT_EQ(storage->store().getString(key), value) << key;
        // The text comes from fillEveryKey(), which stores "secret-" followed by the key.
        EXPECT_EQ(storage->account().chatId(), "secret-chat_id");
        EXPECT_EQ(storage->account().sessionToken(), "secret-auth_session_token_v1");
        // Opens a new store over the same back end, which also gives the second round a fresh
        // start.
        reopen();
        EXPECT_EQ(storage->store().getKeys(), keysBefore) << "and so does the next start";
    }
    // Once writes work again the same call goes through, so the earlier failures left nothing
    // behind that blocks a logout.
    backend->failWrites = false;
    syncWait(storage->clearAccount());
    EXPECT_EQ(storage->account().chatId(), std::nullopt);
}

TEST_F(UserStorageTest, InstallIdIsMadeOnceFromRandomBytes) {
    EXPECT_EQ(storage->device().installId(), std::nullopt) << "reading makes none";
    EXPECT_EQ(backend->writeCount, 0);
    const std::string id = syncWait(storage->device().ensureInstallId());
    // The prefix "vx-" takes 3 characters and the other 32 are hexadecimal digits, enough for 16
    // bytes.
    EXPECT_EQ(id.size(), 35u);
    EXPECT_EQ(id.rfind("vx-", 0), 0u);
    // The search starts at index 3 to pass over the prefix, whose letters are not hexadecimal
    // digits.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos);
    reopen();
    EXPECT_EQ(storage->device().installId(), id);
    EXPECT_EQ(syncWait(storage->device().ensureInstallId()), id);
    // The second ensureInstallId() found the stored id, so the one write is the one that created
    // it.
    EXPECT_EQ(backend->writeCount, 1);
}

TEST_F(UserStorageTest, DefaultsComeFromTheTableAndTypedReads) {
    auto preferences = storage->preferences();
    EXPECT_TRUE(preferences.notifyVpnEnabled());
    EXPECT_TRUE(preferences.notifyAutoFallbackEnabled());
    EXPECT_TRUE(preferences.soundEnabled());
    EXPECT_TRUE(preferences.autoFallbackEnabled());
    EXPECT_FALSE(preferences.autoConnectOnStart());
    EXPECT_FALSE(storage->device().vpnDisclosureAccepted());
    EXPECT_FALSE(storage->device().onboardingDone());
    EXPECT_FALSE(storage->account().verified());
    EXPECT_EQ(preferences.liteModeChoice(), LiteModeChoice::automatic);
    // Reads the default from the table row itself, which ties the typed answer above to the table.
    EXPECT_EQ(std::get<bool>(settingRow(kSoundEnabled).fallback), true);
    // The stored number 1 means on and 2 means off. With nothing stored, the choice was automatic.
    syncWait(storage->store().setInt(std::string(kLiteModeChoice), 1));
    EXPECT_EQ(preferences.liteModeChoice(), LiteModeChoice::on);
    syncWait(storage->store().setInt(std::string(kLiteModeChoice), 2));
    EXPECT_EQ(preferences.liteModeChoice(), LiteModeChoice::off);
    syncWait(storage->store().setString(std::string(kSoundEnabled), "no"));
    EXPECT_TRUE(preferences.soundEnabled()) << "a value of another kind reads as absent";

    // An empty token is accepted for storing but reads as none, so callers need not treat the
    // empty string as a case of its own.
    syncWait(storage->account().setSessionToken(""));
    EXPECT_EQ(storage->account().sessionToken(), std::nullopt);
    syncWait(storage->account().markVerified());
    EXPECT_TRUE(storage->account().verified());
    syncWait(storage->account().setTgId(99));
    EXPECT_EQ(storage->account().tgId(), 99);

    auto failures = storage->failures();
    // The time is kept in whole milliseconds, so the 1500 microseconds added here come back as 1
    // millisecond.
    const auto at = clock->utcNow() + 1500us;
    syncWait(failures.setLastWatchdogReconnectAt(at));
    EXPECT_EQ(failures.lastWatchdogReconnectAt(), clock->utcNow() + 1ms);
    // The largest 64-bit number of milliseconds is not a usable time. It must read as none and not
    // overflow into some other date.
    syncWait(storage->store().setInt(std::string(kLastWatchdogReconnect), INT64_MAX));
    EXPECT_EQ(failures.lastWatchdogReconnectAt(), std::nullopt);
}

TEST_F(UserStorageTest, CachedSubscriptionRoundTripsAndUnreadableIsAbsent) {
    // An offset other than zero makes local time differ from UTC, so a mix-up of the two would
    // show in the text and in the time read back.
    clock->setLocalOffset(3h);
    auto cache = storage->subscription();
    auto raw = std::make_shared<const Json>(Json{{"outbounds", {{{"type", "vless"}, {"tag", "n1"}}}}});
    const SubscriptionConfig config = SubscriptionConfig::fromSingBox(raw, "gaming", clock->utcNow(), {.rawBody = "x"});
    syncWait(cache.write(config));
    const auto back = cache.read();
    // Stops the test if nothing was read, because the lines below dereference the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->raw, *raw);
    // The node name comes from the tag of the one outbound in the raw configuration.
    EXPECT_EQ(back->node, "n1");
    EXPECT_EQ(back->rawHash, config.rawHash);
    // The stored text has no zone, so reading must apply the same local offset to get back to the
    // original time.
    EXPECT_EQ(back->fetchedAt, config.fetchedAt);
    EXPECT_EQ(Json::parse(*storage->store().getString(kCachedSubscription))["fetched_at"], "2026-01-01T03:00:00.000")
        << "kept as local wall time";

    LogCapture log;
    // The record parses as JSON, but "raw" is an array where the written one was an object. The
    // uuid serves as a marker: the log may name the key but must not quote the record.
    syncWait(storage->store().setString(std::string(kCachedSubscription), R"({"raw":[1],"uuid":"sub-secret"})"));
    EXPECT_EQ(cache.read(), std::nullopt);
    EXPECT_TRUE(log.contains("[settings_store.v1] the cached subscription \"cached_sub\" is unreadable"));
    EXPECT_FALSE(log.contains("sub-secret"));
    syncWait(cache.clear());
    EXPECT_FALSE(stored(std::string(kCachedSubscription)));
}

// Uses the setters of the typed records and then looks at what arrived in the back end. A setter
// writing a key that the table does not know, or a value of another kind, fails here.
TEST(SettingsTable, EveryKeyARecordWritesIsInTheTable) {
    auto clock = std::make_shared<VirtualClock>();
    auto backend = std::make_shared<test::MemorySettingsBackend>();
    UserStorage storage(syncWait(SettingsStore::open(backend)), clock, std::make_shared<SessionBearer>());
    const Json body = {{"server", "1.1.1.1"}, {"location_id", "fi-hel"}};
    auto account = storage.account();
    syncWait(account.setChatId("42"));
    syncWait(account.setSessionToken("t"));
    syncWait(account.markVerified());
    syncWait(account.setTgId(1));
    syncWait(account.setHandoffToken("h"));
    auto device = storage.device();
    syncWait(device.ensureInstallId());
    syncWait(device.markOnboardingDone());
    syncWait(device.markVpnDisclosureAccepted());
    syncWait(device.setPlayerTag("#P"));
    auto preferences = storage.preferences();
    syncWait(preferences.setLastMode("gaming"));
    syncWait(preferences.setAutoConnectOnStart(true));
    syncWait(preferences.setNotifyVpnEnabled(false));
    syncWait(preferences.setNotifyAutoFallbackEnabled(false));
    syncWait(preferences.setSoundEnabled(false));
    syncWait(storage.access().setGranted(true, std::nullopt));
    syncWait(storage.fullVpnIssues().writeCandidate("42", body, "fi-hel"));
    // The same kind of record without a location goes under the plain key. Its body must not name
    // a location either, so the shared body is not used.
    syncWait(storage.fullVpnIssues().writeCandidate("42", {{"server", "1.1.1.1"}}, std::nullopt));
    // Proving stores the cached issue for fi-hel and removes the candidate of that location. The
    // plain candidate written above stays in the final set.
    syncWait(storage.fullVpnIssues().prove("42", body, "fi-hel"));
    syncWait(storage.lastGoodEntry().write("42", body, "fi-hel"));
    syncWait(storage.lastGoodEntry().write("42", body, std::nullopt));
    syncWait(storage.subscription().write(
        SubscriptionConfig::fromSingBox(std::make_shared<const Json>(Json::object()), "gaming", clock->utcNow())));
    syncWait(storage.failures().recordCoreCrash());
    syncWait(storage.failures().setLastWatchdogReconnectAt(clock->utcNow()));
    syncWait(storage.vpnExceptions().setListJson("{}"));
    syncWait(storage.vpnExceptions().setEligibilityJson("{}"));
    syncWait(storage.vpnExceptions().setStartedJson("{}"));

    for (const std::string& key : storage.store().getKeys()) {
        const SettingRow* row = settingRowOfStoredKey(key);
        // The row is dereferenced below, so a key without one ends the test with its name in the
        // message.
        ASSERT_NE(row, nullptr) << key << " is missing from the settings table";
        const SettingValue& value = backend->entries.at(std::string(kSettingsKeyPrefix) + key);
        // The numbers are positions in the value variant: 0 holds a flag, 1 an integer and 3 a
        // text.
        const std::size_t kind = row->kind == SettingKind::flag ? 0 : row->kind == SettingKind::integer ? 1 : 3;
        EXPECT_EQ(value.index(), kind) << key << " is stored as another kind than the table says";
    }
}

TEST(SettingsTable, PerLocationKeysBelongToTheirFamilyAndSensitiveKeysAreMarked) {
    // The "@" decides the row: with it the key belongs to the per-location family, without it to
    // the exact row of the same name. Other endings, such as "v1x", match no row.
    EXPECT_EQ(settingRowOfStoredKey("cached_fullvpn_issue_v1@fi-hel")->shape, KeyShape::perLocation);
    EXPECT_EQ(settingRowOfStoredKey("cached_fullvpn_issue_v1")->shape, KeyShape::exact);
    EXPECT_EQ(settingRowOfStoredKey("cached_fullvpn_issue_v1x"), nullptr);
    EXPECT_EQ(settingRowOfStoredKey("fullvpn_location_choice_v2"), nullptr);
    // Per-location keys take the mark of their family, so "cached_fullvpn_issue_v1@x" is sensitive
    // although no row spells out that key.
    for (const char* key : {"auth_session_token_v1", "fullvpn_handoff_token", "cached_sub", "cached_fullvpn_issue_v1@x",
                            "candidate_fullvpn_issue_v1"})
        EXPECT_TRUE(isSensitiveSetting(key)) << key;
    // A key without a row counts as not sensitive, as "unknown" shows.
    for (const char* key : {"chat_id", "sound_enabled", "fullvpn_last_good_entry_v1@x", "unknown"})
        EXPECT_FALSE(isSensitiveSetting(key)) << key;
    // Without a location the key stays as it is, with no "@" added, so the default route uses the
    // plain key.
    EXPECT_EQ(perLocationKey("k", std::nullopt), "k");
    EXPECT_EQ(perLocationKey("k", "fi-hel"), "k@fi-hel");
}

// The values of sensitive settings reach neither the log nor a failure's text, whatever goes wrong.
TEST_F(UserStorageTest, SensitiveValuesAreNeverLogged) {
    // Puts a recognisable text under each text key, so the search at the end can look for the
    // exact value of each sensitive setting.
    fillEveryKey();
    LogCapture log;
    std::vector<std::string> failures;
    // Runs a task that is expected to fail and keeps the text of its exception, which is searched
    // along with the log.
    const auto attempt = [&](QCoro::Task<>&& task) {
        try {
            syncWait(std::move(task));
        } catch (const std::exception& error) {
            failures.push_back(error.what());
        }
    };
    backend->failWrites = true;
    attempt(storage->clearAccount());
    attempt(storage->clearCache());
    // This token and the handoff token below never become stored values. They could leak only
    // through the failed write, so they get a marker of their own, "secret-new".
    attempt(storage->account().setSessionToken("secret-new-token"));
    attempt(storage->account().setHandoffToken("secret-new-handoff"));
    backend->failWrites = false;
    // The filled values are plain text and not JSON, so these reads take the path for unreadable
    // records. The results don't matter, only what gets logged on the way.
    storage->subscription().read();
    storage->fullVpnIssues().cached("42", "fi-hel");
    reopen();
    // All four writes must have failed with a message, otherwise the search below would run over
    // fewer texts than intended and prove less.
    ASSERT_EQ(failures.size(), 4u);

    std::vector<std::string> texts = log.lines();
    texts.insert(texts.end(), failures.begin(), failures.end());
    for (const SettingRow& row : kSettingsTable) {
        // Rows without the mark are skipped, since only the values of marked settings have to stay
        // out of the texts.
        if (!row.sensitive) continue;
        // Builds the key in the same way as fillEveryKey(), because the stored text contains the
        // full key with its location.
        const std::string key =
            row.shape == KeyShape::exact ? std::string(row.key) : std::string(row.key) + "@fi-hel";
        for (const std::string& text : texts) EXPECT_EQ(text.find("secret-" + key), std::string::npos) << text;
    }
    for (const std::string& text : texts) EXPECT_EQ(text.find("secret-new"), std::string::npos) << text;
}

}  // namespace
}  // namespace vx
