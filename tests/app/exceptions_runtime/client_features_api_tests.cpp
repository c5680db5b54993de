// The client-features endpoint over the stand-in backend.
#include <gtest/gtest.h>

#include "app/backend/authenticated_client.h"
#include "app/exceptions_runtime/client_features_api.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "tests/support/backend_world.h"

namespace vx {
namespace {

using sandbox::Answer;

// An answer that can't be read must give an empty result and a log line, not an exception.
TEST(ClientFeaturesApi, AnAnswerNestedTooDeepGivesNoVerdictAsOneThatIsNoJson) {
    test::BackendWorld world{std::make_shared<RealClock>()};
    world.bearer->set(std::string("demo-session"));
    ClientFeaturesApi api(authenticatedClient(world.transport, {.validateStatus = acceptEveryStatus}, world.bearer),
                          world.bearer, world.clock);
    // This is the inside of an object, without braces and with a trailing comma, so each body can
    // add its own ending.
    const std::string verdict = R"("ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":true}},)";
    struct Case {
        std::string body;
        bool verdict;
    };
    // The third body holds the same valid verdict as the first; only the nesting makes it
    // unusable.
    const std::vector<Case> cases = {
        {"{" + verdict + R"("more":[]})", true},
        {"not json", false},
        {test::answerNestedTooDeep(verdict), false},
    };
    for (const Case& c : cases) {
        world.main.expect("GET", "/api/client/features", Answer{200, c.body, "application/json", {}});
        // A fresh capture in each round keeps an earlier log line from counting for a later case.
        LogCapture log;
        EXPECT_EQ(syncWait(api.fetchVpnExceptions("123")).has_value(), c.verdict) << c.body.substr(0, 80);
        EXPECT_EQ(log.contains("features answer is no JSON, or nested too deep"), !c.verdict);
    }
    EXPECT_TRUE(world.main.unexpectedRequests().empty());
}

}  // namespace
}  // namespace vx
