// Every account call that reads an answer takes one nested too deep to read as it takes one that
// is no JSON: a failure of that call, never a crash of the reader.
#include <gtest/gtest.h>

#include "app/account/entitlement.h"
#include "app/account/profile_api.h"
#include "app/account/promo_login.h"
#include "tests/support/account_world.h"

namespace vx {
namespace {

using sandbox::Answer;

TEST(AnAnswerNestedTooDeep, FailsEveryAccountCallAsAnAnswerThatIsNoJsonDoes) {
    test::AccountWorld world;
    world.backend.bearer->set(std::string("demo-session"));
    world.backend.bearer->markRestoreSettled();
    EntitlementApi entitlement(world.backend.transport, world.backend.bearer, world.backend.clock);
    PromoLogin promo(world.backend.transport);
    ProfileSecondaryApi profile(world.backend.transport);
    ReferralApi referral(world.backend.transport);

    // Asks twice, once answered with no JSON, once with the same members and one nested too deep.
    const auto sameAsNoJson = [&](const std::string& method, const std::string& path, const std::string& members,
                                  auto call) {
        world.backend.main.expect(method, path, Answer{200, "not json", "application/json", {}});
        const auto noJson = call();
        world.backend.main.expect(method, path,
                                  Answer{200, test::answerNestedTooDeep(members), "application/json", {}});
        EXPECT_EQ(call(), noJson) << path;
    };
    sameAsNoJson("GET", "/api/entitlement/42", R"("chat_id":"42","tier":"fullVpn","active":true,)",
                 [&] { return syncWait(entitlement.fetch("42")); });
    sameAsNoJson("POST", "/api/promo/device-redeem", R"("status":"redeemed","account":"42","session":"s",)",
                 [&] { return syncWait(promo.resolve("PROMO-1", "device-1")); });
    sameAsNoJson("GET", "/api/profile/devices", R"("devices":[],)",
                 [&] { return syncWait(profile.devices(std::string("tok"))); });
    sameAsNoJson("GET", "/api/profile/history", R"("items":[],)",
                 [&] { return syncWait(profile.history(std::string("tok"))); });
    sameAsNoJson("GET", "/api/profile/notifications", R"("subscription_expiry_reminders":true,)",
                 [&] { return syncWait(profile.getNotificationPrefs(std::string("tok"))); });
    sameAsNoJson("GET", "/api/referral/status", R"("direct_pct":25,)",
                 [&] { return syncWait(referral.status(std::string("tok"))); });
    sameAsNoJson("GET", "/api/referral/history", R"("program_live":true,"items":[],)",
                 [&] { return syncWait(referral.history(std::string("tok"))); });
    EXPECT_TRUE(world.backend.main.unexpectedRequests().empty());
}

}  // namespace
}  // namespace vx
