// Profile, referral and support calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/account/profile_api.h"
#include "app/foundation/time/iso_time.h"
#include "tests/support/account_world.h"

namespace vx {
namespace {

using sandbox::Answer;

// The content type stays application/json even for HTML, cut-off or empty bodies, so the cases
// below differ in status and body alone.
Answer json(int status, std::string body) { return Answer{status, std::move(body), "application/json", {}}; }

// A blank or absent token is settled without a request; with a token, the status and the shape of
// the body decide between a plain empty result and a failed one.
TEST(ProfileApi, DevicesAndHistoryFollowTheCommonRules) {
    test::AccountWorld world;
    ProfileSecondaryApi api(world.backend.transport);
    EXPECT_EQ(syncWait(api.devices(std::string("   "))), DevicesResult{});
    EXPECT_EQ(syncWait(api.devices(std::nullopt)), DevicesResult{});
    EXPECT_EQ(syncWait(api.getNotificationPrefs(std::string(" "))), std::nullopt);
    EXPECT_FALSE(syncWait(api.setNotificationPrefs(std::nullopt, {})));
    // Has to come before the cases below, which add requests of their own.
    EXPECT_TRUE(world.backend.main.requests().empty());

    struct Case {
        int status;
        std::string body;
        DevicesResult result;
    };
    // A 404, a body that is not an object and one that is not JSON all give the default result,
    // while a 500 or a "devices" of the wrong type gives a failed one. In the last row the 7 is
    // skipped, the text "true" does not count as a boolean so current stays false, and the entry
    // without a model gets the stock name.
    const std::vector<Case> cases = {
        {404, "{}", DevicesResult{}},
        {500, "{}", DevicesResult{{}, false}},
        {200, R"({"devices":"x"})", DevicesResult{{}, false}},
        {200, "[1,2]", DevicesResult{}},
        {200, "not json", DevicesResult{}},
        {200,
         R"({"devices":[{"platform":"windows","current":"true"},7,{"model":"Pixel","current":true,"last_seen":"t"}]})",
         DevicesResult{{DeviceItem{"Устройство", "windows", {}, false, {}}, DeviceItem{"Pixel", "", {}, true, "t"}},
                       true}},
    };
    for (const Case& c : cases) {
        world.backend.main.expect("GET", "/api/profile/devices", json(c.status, c.body));
        EXPECT_EQ(syncWait(api.devices(std::string(" tok "))), c.result) << c.status << " " << c.body;
    }
    // The calls passed " tok " with spaces around it; the header shows that the token is trimmed
    // before it is sent.
    for (const auto& r : world.backend.main.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer tok");

    // Two items go in and one comes out: an item whose event is empty is dropped, and the missing
    // third field of the other stays empty.
    world.backend.main.expect("GET", "/api/profile/history",
                              json(200, R"({"items":[{"event":""},{"event":"TRIAL_EXPIRED","date":"2026-01-02"}]})"));
    EXPECT_EQ(syncWait(api.history(std::string("tok"))),
              (SubscriptionHistoryResult{{SubscriptionHistoryItem{"2026-01-02", "TRIAL_EXPIRED", {}}}, true}));
    EXPECT_TRUE(world.backend.main.unexpectedRequests().empty());
}

// The answers queued for one path are used up in the order they were added, so the calls further
// down must follow the same order: three readable objects, four bodies that are no object, then
// the POST.
TEST(ProfileApi, NotificationPreferences) {
    test::AccountWorld world;
    ProfileSecondaryApi api(world.backend.transport);
    world.backend.main.expect("GET", "/api/profile/notifications", json(200, "{}"));
    world.backend.main.expect("GET", "/api/profile/notifications",
                              json(200, R"({"subscription_expiry_reminders":null})"));
    world.backend.main.expect("GET", "/api/profile/notifications",
                              json(200, R"({"subscription_expiry_reminders":false,"marketing_news":"true"})"));
    // An answer that is not a JSON object is a failed load, not "everything off".
    for (const char* body : {"<html>busy</html>", "[]", "null", ""}) {
        world.backend.main.expect("GET", "/api/profile/notifications", json(200, body));
    }
    world.backend.main.expect("POST", "/api/profile/notifications", json(204, ""));
    // Defaults differ by field: absent or null, the expiry reminder counts as on and the marketing
    // news as off. This holds for the empty object and for the explicit null of the next call.
    EXPECT_EQ(syncWait(api.getNotificationPrefs(std::string("t"))), (NotificationPrefs{true, false}));
    EXPECT_EQ(syncWait(api.getNotificationPrefs(std::string("t"))), (NotificationPrefs{true, false}));
    // The explicit false is taken over, but marketing_news is the text "true", not a boolean, and
    // so stays off.
    EXPECT_EQ(syncWait(api.getNotificationPrefs(std::string("t"))), (NotificationPrefs{false, false}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(syncWait(api.getNotificationPrefs(std::string("t"))), std::nullopt) << i;
    // A 204 with an empty body is enough for success; the answer to a save needs no JSON.
    EXPECT_TRUE(syncWait(api.setNotificationPrefs(std::string("t"), NotificationPrefs{false, true})));
    const auto requests = world.backend.main.requests();
    // Compared as exact text, so key order matters: marketing_news comes first although it is the
    // second member of NotificationPrefs. With {false, true} the reminder is false and the
    // marketing news true.
    EXPECT_EQ(requests.back().body, R"({"marketing_news":true,"subscription_expiry_reminders":false})");
    EXPECT_EQ(requests.back().header("Content-Type"), "application/json");
}

// The 302 points at a second server of the test. Had the client followed it, that server would
// have recorded a request; instead the redirect itself is reported as a failed load.
TEST(ProfileApi, TheTokenNeverFollowsARedirect) {
    test::AccountWorld world;
    ProfileSecondaryApi api(world.backend.transport);
    Answer moved = json(302, "");
    moved.headers.emplace("Location", world.backend.foreign.origin() + "/api/profile/devices");
    world.backend.main.expect("GET", "/api/profile/devices", moved);
    EXPECT_EQ(syncWait(api.devices(std::string("tok"))), (DevicesResult{{}, false}));
    EXPECT_TRUE(world.backend.foreign.requests().empty());
}

TEST(ReferralApi, StatusAndHistory) {
    test::AccountWorld world;
    ReferralApi api(world.backend.transport);
    // A blank token gives the built-in terms with the flag true and sends nothing, unlike a failed
    // request, which gives them with false.
    EXPECT_EQ(syncWait(api.status(std::string(" "))), ReferralStatus::builtIn(true));
    EXPECT_TRUE(world.backend.main.requests().empty());

    // Only the percentage changes, so the first case also shows that fields the answer leaves out
    // keep their built-in values.
    ReferralStatus custom = ReferralStatus::builtIn(true);
    custom.directPct = 25;
    struct Case {
        int status;
        std::string body;
        ReferralStatus result;
    };
    // One field of the wrong type rejects the whole answer: 25 is taken, but "25" and 25.0 are
    // not. Valid JSON that is no object, such as [1] or null, counts like a 404 and gives
    // builtIn(true), while text that does not parse, cut off or empty, counts like a 503 and gives
    // builtIn(false).
    const std::vector<Case> cases = {
        {200, R"({"direct_pct":25})", custom},
        {200, R"({"direct_pct":"25"})", ReferralStatus::builtIn(false)},
        {200, R"({"direct_pct":25.0})", ReferralStatus::builtIn(false)},
        {200, R"({"balances":[1]})", ReferralStatus::builtIn(false)},
        {200, "[1]", ReferralStatus::builtIn(true)},
        {200, "null", ReferralStatus::builtIn(true)},
        {200, "<html>busy</html>", ReferralStatus::builtIn(false)},
        {200, "{\"direct_pct\":25", ReferralStatus::builtIn(false)},
        {200, "", ReferralStatus::builtIn(false)},
        {404, "{}", ReferralStatus::builtIn(true)},
        {503, "{}", ReferralStatus::builtIn(false)},
    };
    for (const Case& c : cases) {
        world.backend.main.expect("GET", "/api/referral/status", json(c.status, c.body));
        EXPECT_EQ(syncWait(api.status(std::string("t"))), c.result) << c.body;
    }

    // The history is more lenient than the status: a fractional amount is accepted and cut, not
    // rounded, so 1500.9 becomes 1500. The entry without an amount is left out and the others
    // stay, which makes "refund" the reason of items[1].
    world.backend.main.expect(
        "GET", "/api/referral/history",
        json(200, R"({"program_live":true,"items":[{"type":"reward","amount_kopecks":1500.9},{"type":"bonus"},
                     {"type":"adjustment","amount_kopecks":-20,"reason":"refund"}]})"));
    const ReferralHistory history = syncWait(api.history(std::string("t")));
    EXPECT_TRUE(history.ok);
    EXPECT_TRUE(history.programLive);
    // An assertion that stops the test, because the lines below index both items.
    ASSERT_EQ(history.items.size(), 2u);
    EXPECT_EQ(history.items[0].amountKopecks, 1500);
    EXPECT_EQ(history.items[1].reason, "refund");
    // For the history an array is a failure, whereas the status call takes one as an answer
    // without terms.
    world.backend.main.expect("GET", "/api/referral/history", json(200, "[]"));
    EXPECT_EQ(syncWait(api.history(std::string("t"))), (ReferralHistory{{}, false, false}));
}

TEST(ReferralApi, SignedInAtTheDemoBackend) {
    test::AccountWorld world;
    // The session token read below exists only after this sign-in has stored it.
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    ReferralApi referral(world.backend.transport);
    ProfileSecondaryApi profile(world.backend.transport);
    const auto token = world.storage->account().sessionToken();
    const ReferralStatus status = syncWait(referral.status(token));
    EXPECT_TRUE(status.ok);
    EXPECT_TRUE(status.programLive);
    EXPECT_EQ(status.availableKopecks, 150000);
    EXPECT_EQ(syncWait(referral.history(token)).items.size(), 2u);
    EXPECT_EQ(syncWait(profile.devices(token)).items.size(), 2u);
    EXPECT_TRUE(syncWait(profile.setNotificationPrefs(token, NotificationPrefs{false, true})));
    // Reads back what the line above saved; {false, true} is the reverse of the {true, false}
    // defaults, so a save that was lost would show.
    EXPECT_EQ(syncWait(profile.getNotificationPrefs(token)), (NotificationPrefs{false, true}));
}

// The demo backend asked for long lists serves each demo list that many times over.
TEST(ReferralApi, TheDemoBackendServesItsListsManyTimesOver) {
    test::AccountWorld world;
    world.demo.setListTimes(100);
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    ReferralApi referral(world.backend.transport);
    ProfileSecondaryApi profile(world.backend.transport);
    const auto token = world.storage->account().sessionToken();
    // Two demo entries served 100 times give 200; the history at the end gives 500 in the same way
    // from five.
    EXPECT_EQ(syncWait(referral.history(token)).items.size(), 200u);
    const DevicesResult devices = syncWait(profile.devices(token));
    ASSERT_EQ(devices.items.size(), 200u);
    // Repeating the list must not repeat the current device: of the 200 entries just one is marked
    // as this one.
    EXPECT_EQ(std::count_if(devices.items.begin(), devices.items.end(), [](const auto& d) { return d.current; }), 1);
    EXPECT_EQ(syncWait(profile.history(token)).items.size(), 500u);
}

TEST(SupportLines, DescribeTheAccountAndTheApplication) {
    // A fixed offset of zero replaces the machine's time zone, so 10:00 UTC on 1 February prints
    // as 01.02.2027 wherever the test runs.
    const auto utc = [](auto) { return std::chrono::seconds(0); };
    SubscriptionStatus smart{SubscriptionTier::smart, std::nullopt, parseIsoDateTime("2027-02-01T10:00:00Z"), false};
    EXPECT_EQ(buildSupportContextLines("Быстрый режим", &smart, utc),
              (std::vector<std::string>{"Подписка: Smart Routing", "Активна: да", "Действует до 01.02.2027",
                                        "Приложение: VXVPN v0.4.14-preview41", "Платформа: Windows",
                                        "Режим подключения: Быстрый режим"}));
    // Lines without a value are left out, not printed empty: no status means no expiry line and an
    // empty mode means no mode line, so four of the six lines remain.
    EXPECT_EQ(buildSupportContextLines("", nullptr, utc),
              (std::vector<std::string>{"Подписка: нет активной подписки", "Активна: нет",
                                        "Приложение: VXVPN v0.4.14-preview41", "Платформа: Windows"}));
}

}  // namespace
}  // namespace vx
