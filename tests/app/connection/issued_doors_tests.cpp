// Doors of issued bodies: which door is primary, the reserve doors, reordering and what a stored
// candidate offers beyond the current body.
#include <gtest/gtest.h>

#include "app/connection/attempt/bounded_prepare.h"
#include "app/connection/attempt/full_vpn_connect_attempt.h"
#include "app/connection/attempt/issued_doors.h"
#include "app/foundation/json/json.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

Json parse(const char* text) { return Json::parse(text); }

// Both arguments are spliced in as raw JSON text. `outbounds` must be a whole array; `extra` lands
// after the brace that closes "config", so its keys sit beside "status" at the top level and it
// has to bring its own leading comma.
Json bodyWith(const char* outbounds, const char* extra = "") {
    return parse((std::string(R"({"status":"issued","config":{"outbounds":)") + outbounds + "}" + extra + "}").c_str());
}

// Joins the doors in list order, so one comparison checks content, count and order at once: P:1
// and A:2 read as "P:1,A:2", and an empty list reads as "".
std::string doors(const std::vector<Json>& list) {
    std::string text;
    for (const Json& door : list) text += (text.empty() ? "" : ",") + doorText(door);
    return text;
}

TEST(IssuedDoors, PrimaryAndReserveDoorsReadOnlyWellFormedEntries) {
    struct Case {
        Json body;
        std::string primary;  // "" for none
        std::string reserves;
    };
    // The first row shows that an entry with the right tag but an empty server is passed over for
    // the next one with that tag. The second shows the port range filtering reserves only: 0 and
    // 70000 drop out of the list, while 70000 stays in the primary. In the third, a bare string, a
    // numeric server, a textual port and the repeated a:2 all vanish, which leaves a:2 and c:5.
    const std::vector<Case> cases = {
        {bodyWith(R"([{"tag":"vx-fullvpn","server":"","server_port":1},{"tag":"vx-fullvpn","server":"10.0.0.2","server_port":443}])"),
         "10.0.0.2:443", ""},
        {bodyWith(R"([{"tag":"vx-fullvpn","server":"10.0.0.1","server_port":70000}])",
                  R"(,"alt_entries":[{"server":"a","server_port":0},{"server":"b","server_port":70000},{"server":"c","server_port":443}])"),
         "10.0.0.1:70000", "c:443"},
        {bodyWith(R"([{"tag":"vx-fullvpn","server":"p","server_port":1}])",
                  R"(,"alt_entries":[{"server":"a","server_port":2},"x",{"server":5,"server_port":3},{"server":"b","server_port":"4"},{"server":"a","server_port":2},{"server":"c","server_port":5}])"),
         "p:1", "a:2,c:5"},
        {bodyWith(R"([{"tag":"other","server":"p","server_port":1}])"), "", ""},
        {parse(R"({"status":"issued"})"), "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<Json> primary = fullVpnPrimaryEntry(c.body);
        EXPECT_EQ(primary ? doorText(*primary) : "", c.primary) << c.body.dump();
        EXPECT_EQ(doors(fullVpnAlternateEntries(c.body)), c.reserves) << c.body.dump();
    }
    // A "config" of the wrong type throws, whereas the last row above, with no "config" at all,
    // simply yields no door.
    EXPECT_THROW(fullVpnPrimaryEntry(parse(R"({"config":[]})")), std::invalid_argument);
}

TEST(IssuedDoors, PreferringADoorMakesItPrimaryAndKeepsTheRestInOrder) {
    const Json body = bodyWith(R"([{"tag":"vx-fullvpn","server":"P","server_port":1},{"tag":"direct"}])",
                               R"(,"alt_entries":[{"server":"A","server_port":2},{"server":"B","server_port":3}])");
    const std::string before = body.dump();
    // B becomes the primary and leaves the reserves, and the old primary P takes the head of that
    // list, so A stays behind it and no door is lost.
    const std::optional<Json> preferred = issuedBodyPreferringEntry(body, parse(R"({"server":"B","server_port":3})"));
    ASSERT_TRUE(preferred);
    EXPECT_EQ(doorText(*fullVpnPrimaryEntry(preferred)), "B:3");
    EXPECT_EQ(doors(fullVpnAlternateEntries(preferred)), "P:1,A:2");
    EXPECT_EQ(body.dump(), before);  // the given body is never changed
    // No body comes back when nothing would change or the door is unknown: P is already the
    // primary, Z is in neither place, and the last of these calls asks for no door.
    EXPECT_FALSE(issuedBodyPreferringEntry(body, parse(R"({"server":"P","server_port":1})")));
    EXPECT_FALSE(issuedBodyPreferringEntry(body, parse(R"({"server":"Z","server_port":9})")));
    EXPECT_FALSE(issuedBodyPreferringEntry(body, std::nullopt));
    // The door has to go into a vx-fullvpn outbound, so a body with nothing but "direct" gives no
    // result.
    EXPECT_FALSE(issuedBodyWithEntry(bodyWith(R"([{"tag":"direct"}])"), parse(R"({"server":"A","server_port":2})")));
}

TEST(IssuedDoors, ACandidateOffersANewDoorOnlyWhenItCanTrySomethingElse) {
    const Json current = bodyWith(R"([{"tag":"vx-fullvpn","type":"vless","server":"P","server_port":1}])",
                                  R"(,"alt_entries":[{"server":"A","server_port":2},{"server":"B","server_port":3}])");
    // Copies of the current body with one thing added to each, so a true result can come only from
    // that addition and not from a different server or port.
    Json cdn = current;
    cdn["cdn_entry"] = parse(R"({"host":"edge.example","path":"/ws"})");
    Json websocket = current;
    websocket["config"]["outbounds"][0]["transport"] = parse(R"({"type":"ws","path":"/x"})");
    const Json reserveAsPrimary = bodyWith(R"([{"tag":"vx-fullvpn","type":"vless","server":"B","server_port":3}])");
    const Json freshDoor = bodyWith(R"([{"tag":"vx-fullvpn","type":"vless","server":"N","server_port":7}])");
    const Json noDoor = bodyWith(R"([{"tag":"direct"}])");
    struct Case {
        const Json* candidate;
        std::optional<Json> against;
        bool offers;
    };
    // B:3 counts as nothing new because the current body already holds it as a reserve, even
    // though the candidate has it as primary. A CDN entry or another transport counts although
    // server and port are the same. With no current body, having a door is enough, and a candidate
    // without one still offers nothing.
    const std::vector<Case> cases = {
        {&current, current, false},        {&reserveAsPrimary, current, false}, {&cdn, current, true},
        {&websocket, current, true},       {&freshDoor, current, true},         {&noDoor, std::nullopt, false},
        {&freshDoor, std::nullopt, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullVpnCandidateOffersNewDoor(*c.candidate, c.against), c.offers) << c.candidate->dump();
    }
}

TEST(IssuedDoors, ConfigurationWrapping) {
    // The second outbound has no tag and is left out of the wrapped list; the missing node name is
    // filled in as fullvpn-1.
    const FullVpnRuntimeConfig built(parse(R"({"outbounds":[{"tag":"vx-fullvpn"},{"type":"direct"},{"tag":"direct"}]})"),
                                     std::nullopt);
    const SubscriptionConfig wrapped = wrapFullVpn(built, std::chrono::system_clock::time_point{});
    EXPECT_EQ(wrapped.node, "fullvpn-1");
    EXPECT_EQ(wrapped.mode, "fullvpn");
    EXPECT_EQ(wrapped.outbounds, (std::vector<std::string>{"vx-fullvpn", "direct"}));
    EXPECT_FALSE(cdnHintHost(withCdnHint(wrapped, parse(R"({"cdn_entry":{"host":"h","path":"/p"}})"), std::nullopt)));
}

TEST(FullVpnPrepareOutcomeText, NamesTheStateAndOnlyWhatTheOutcomeCarries) {
    // The empty objects are there to be counted: the text gives the number of inbounds and
    // outbounds, not their content.
    const FullVpnRuntimeConfig built(parse(R"({"inbounds":[{}],"outbounds":[{},{}],"route":{"final":"vx-fullvpn"}})"),
                                     std::string("fullvpn-1"));
    const std::vector<std::pair<FullVpnPrepareOutcome, std::string>> cases = {
        {FullVpnPrepareOutcome::prepared(built, true, Json::object()),
         "FullVpnPrepareOutcome(state=prepared, fromCache, "
         "FullVpnRuntimeConfig(node=fullvpn-1, inbounds=1, outbounds=2, final=vx-fullvpn))"},
        {FullVpnPrepareOutcome::prepared(built, false, Json::object()),
         "FullVpnPrepareOutcome(state=prepared, "
         "FullVpnRuntimeConfig(node=fullvpn-1, inbounds=1, outbounds=2, final=vx-fullvpn))"},
        {FullVpnPrepareOutcome::failClosed(std::string("rate_limited")),
         "FullVpnPrepareOutcome(state=failClosed, status=rate_limited)"},
        {FullVpnPrepareOutcome::failClosed(std::nullopt), "FullVpnPrepareOutcome(state=failClosed)"},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(outcome.text(), text);
}

TEST(BoundedPrepareRules, LateAnswersAreAdoptedOnlyForTheSameAccountSessionAndNoNewerWrite) {
    const FullVpnPrepareOutcome fresh =
        FullVpnPrepareOutcome::prepared(FullVpnRuntimeConfig(Json::object(), std::nullopt), false, Json::object());
    const FullVpnPrepareOutcome cached =
        FullVpnPrepareOutcome::prepared(FullVpnRuntimeConfig(Json::object(), std::nullopt), true, Json::object());
    const FullVpnPrepareOutcome refused = FullVpnPrepareOutcome::failClosed(std::string("not_entitled"));
    struct Case {
        std::optional<std::string> account;
        std::optional<std::string> token;
        std::int64_t claimed;
        const FullVpnPrepareOutcome* outcome;
        LateAdoptDecision decision;
    };
    // The first row adopts because the claimed generation 2 is below this answer's own 3; a claim
    // of 3 already supersedes it. An empty account is treated like a different one, and token "u"
    // no longer matches the "t" passed as the third argument. Cached and refused outcomes end in
    // nothingToStore even with everything else in order.
    const std::vector<Case> cases = {
        {"42", "t", 2, &fresh, LateAdoptDecision::adopt},
        {"42", "t", 3, &fresh, LateAdoptDecision::supersededByNewer},
        {"43", "t", 2, &fresh, LateAdoptDecision::accountChanged},
        {"", "t", 2, &fresh, LateAdoptDecision::accountChanged},
        {"42", "u", 2, &fresh, LateAdoptDecision::sessionReplaced},
        {"42", "t", 2, &cached, LateAdoptDecision::nothingToStore},
        {"42", "t", 2, &refused, LateAdoptDecision::nothingToStore},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideLateFullVpnAdopt(c.account, c.token, std::string("t"), c.claimed, *c.outcome, "42", 3),
                  c.decision)
            << c.account.value_or("<none>") << " " << c.claimed << " " << c.outcome->text();
    }
    // The collaborators stay null because only claimWrite is called on this object, and it is
    // given nothing but a generation number.
    BoundedPrepare claims(nullptr, nullptr, {});
    EXPECT_TRUE(claims.claimWrite(2));
    EXPECT_FALSE(claims.claimWrite(2));  // once per generation
    EXPECT_FALSE(claims.claimWrite(1));  // never under a newer one
    EXPECT_TRUE(claims.claimWrite(3));
    // A stored issue may stand in when there is no status, or when the status is a plain error or
    // a rate limit. After not_entitled or preparing it may not be used.
    for (const auto& [status, may] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, true}, {"error", true}, {"rate_limited", true}, {"not_entitled", false}, {"preparing", false}}) {
        EXPECT_EQ(fullVpnMayUseStoredIssue(status), may) << status.value_or("<none>");
    }
}

TEST(FullVpnConnectAttemptRules, TheFirstDoorLeavesTimeForTheNext) {
    // Each ceiling equals the larger of 8s and the remaining time less 12s, capped at what
    // remains: 25s gives 13s, 20s gives 8s, 12s is lifted from 0s to 8s, and 7s stays 7s because
    // no more is left.
    const std::vector<std::pair<Clock::Duration, Clock::Duration>> cases = {
        {20s, 8s}, {25s, 13s}, {12s, 8s}, {8s, 8s}, {7s, 7s}, {0s, 0s}};
    for (const auto& [remaining, ceiling] : cases) {
        EXPECT_EQ(FullVpnConnectAttempt::firstDoorGateCeiling(remaining), ceiling)
            << std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    }
}

}  // namespace
}  // namespace vx
