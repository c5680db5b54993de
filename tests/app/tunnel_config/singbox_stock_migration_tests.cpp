/*
 * Tests the conversion of a configuration to the form that stock sing-box 1.13 takes. Outbounds
 * are kept only when something reaches them from the route or the DNS servers, directly or through
 * groups and detours; DNS outbounds and sniff flags on inbounds give way to rule actions. The
 * tests compare the surviving tags in order and the rewritten parts as canonical text, and expect
 * a SingboxFormatException for wrong shapes.
 */
#include <gtest/gtest.h>

#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/singbox_stock_migration.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

std::vector<std::string> tagsOf(const Json& config) {
    std::vector<std::string> tags;
    for (const Json& o : config["outbounds"]) tags.push_back(o["tag"].get<std::string>());
    return tags;
}

// "node" is reached as the final, "direct" through the DNS server's detour, and "top" from a rule,
// which brings in "mid" and then "leaf". "orphan" is reached by nothing, so its member goes with
// it: being named by a dropped group does not count.
TEST(StockMigration, KeepsWhatIsReachedAndDropsDnsOutbounds) {
    const Json config = test::parse(R"({
        "outbounds":[
            {"type":"vless","tag":"node"},
            {"type":"direct","tag":"direct"},
            {"type":"direct","tag":"unused"},
            {"type":"dns","tag":"dns-out"},
            {"type":"selector","tag":"top","outbounds":["mid"]},
            {"type":"urltest","tag":"mid","outbounds":["leaf"]},
            {"type":"vless","tag":"leaf"},
            {"type":"selector","tag":"orphan","outbounds":["orphan-member"]},
            {"type":"vless","tag":"orphan-member"}
        ],
        "route":{"rules":[{"protocol":"dns","outbound":"dns-out"},{"port":1,"outbound":"top"},{"port":2,"outbound":["leaf"]}],
                 "final":"node"},
        "dns":{"servers":[{"tag":"d","address":"1.1.1.1","detour":"direct"}]}})");
    const Json migrated = migrateSingboxToStock113(config);
    EXPECT_EQ(tagsOf(migrated), (std::vector<std::string>{"node", "direct", "top", "mid", "leaf"}));
    // The rule that pointed at the DNS outbound stays in its place and gets an action instead, so
    // no reference to "dns-out" is left.
    EXPECT_EQ(canonicalJson(migrated["route"]["rules"][0]), R"({"protocol":"dns","action":"hijack-dns"})");
}

TEST(StockMigration, NeverLeavesADanglingReference) {
    // A detour target, an outbound named only inside a logical rule, and a group member that is a
    // DNS outbound: each would dangle if dropped or kept naively.
    const Json config = test::parse(R"({
        "outbounds":[
            {"type":"vless","tag":"node","detour":"chain"},
            {"type":"socks","tag":"chain"},
            {"type":"vless","tag":"nested-only"},
            {"type":"selector","tag":"group","outbounds":["dns-x","node"]},
            {"type":"dns","tag":"dns-x"}
        ],
        "route":{"rules":[
            {"type":"logical","mode":"and","rules":[{"port":3,"outbound":"nested-only"}],"outbound":"group"}
        ],"final":"node"}})");
    const Json migrated = migrateSingboxToStock113(config);
    EXPECT_EQ(tagsOf(migrated), (std::vector<std::string>{"node", "chain", "nested-only", "group"}));
    // Index 3 is the group after the conversion. It is kept because the logical rule names it, but
    // without its DNS member.
    EXPECT_EQ(canonicalJson(migrated["outbounds"][3]["outbounds"]), R"(["node"])");
}

TEST(StockMigration, RoutesAndSniffing) {
    // An empty configuration still gains an outbounds list and a route with rules. The sniff
    // member is removed from the inbound in both other rows, but false adds a sniff rule and null
    // does not: a value being present is what counts, not whether it is true.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", R"({"outbounds":[],"route":{"rules":[]}})"},
        {R"({"inbounds":[{"type":"tun","sniff":false}]})",
         R"({"inbounds":[{"type":"tun"}],"outbounds":[],"route":{"rules":[{"action":"sniff"}]}})"},
        {R"({"inbounds":[{"type":"tun","sniff":null}]})",
         R"({"inbounds":[{"type":"tun"}],"outbounds":[],"route":{"rules":[]}})"},
    };
    for (const auto& [held, migrated] : cases) {
        EXPECT_EQ(canonicalJson(migrateSingboxToStock113(test::parse(held))), migrated) << held;
    }
}

TEST(StockMigration, WrongShapesFail) {
    // A number as outbound, a text as rule and a list as route have to surface as the project's
    // own exception and not as a type error of the JSON library.
    for (const char* held : {R"({"outbounds":[1]})", R"({"route":{"rules":["x"]}})", R"({"route":[]})"}) {
        EXPECT_THROW(migrateSingboxToStock113(test::parse(held)), SingboxFormatException) << held;
    }
}

}  // namespace
}  // namespace vx
