/*
 * Tests the cleanup that takes DNS tunnel outbounds out of a configuration together with whatever
 * pointed at them, then repairs what is left. The sanitizer returns the cleaned configuration
 * along with statistics, and the tests check both, since the counters and notes tell which repair
 * took place. Removal goes in passes, because dropping one outbound can leave another without its
 * target. A configuration that cannot be repaired ends in a SingboxSanitizerException, which
 * failureOf turns into its message.
 */
#include <gtest/gtest.h>

#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

using Strings = std::vector<std::string>;

// A hysteria2 node, a dnstt outbound and `depth` single-member groups stacked on it.
Json nestedGroupsOverDnstt(int depth) {
    // The hysteria2 node refers to nothing and survives, so a failure for these configurations
    // comes from the nesting and not from a missing node.
    Json outbounds = Json::array({Json{{"type", "hysteria2"}, {"tag", "hy2"}}, Json{{"type", "dnstt"}, {"tag", "tunnel"}}});
    std::string below = "tunnel";
    for (int i = 1; i <= depth; ++i) {
        const std::string tag = "g" + std::to_string(i);
        outbounds.push_back(Json{{"type", "selector"}, {"tag", tag}, {"outbounds", Json::array({below})}});
        // The next group holds this one: with depth 2, g1 contains "tunnel" and g2 contains g1, so
        // g2 only becomes empty once g1 has gone.
        below = tag;
    }
    return Json{{"outbounds", outbounds}};
}

// An empty text means that the sanitizer accepted the configuration.
std::string failureOf(const Json& config) {
    try {
        sanitizeVeltrixSingboxConfig(config);
    } catch (const SingboxSanitizerException& e) {
        return e.message();
    }
    return "";
}

// Type and tag are both matched without regard to case, so "t" goes for its type and the socks
// outbound for its tag "my-DNSTT": dnstt=2. That empties g1, whose removal empties g2, giving two
// pruned references and two empty groups. Last, "chained" loses its detour g2 and counts as the
// one missing dependency, which leaves 1 of 6 outbounds. "chained" stands before the groups in the
// list, so it cannot be settled in the order of the list.
TEST(SingboxSanitizer, RemovesDependantsOfDnsTunnelsOnePassAtATime) {
    const Json config = test::parse(R"({"outbounds":[
        {"type":"hysteria2","tag":"hy2"},
        {"type":"direct","tag":"chained","detour":"g2"},
        {"type":"selector","tag":"g1","outbounds":["my-DNSTT"]},
        {"type":"selector","tag":"g2","outbounds":["g1"]},
        {"type":"DNSTT","tag":"t"},
        {"type":"socks","tag":"my-DNSTT"}
    ]})");
    const SingboxSanitizerResult result = sanitizeVeltrixSingboxConfig(config);
    EXPECT_EQ(canonicalJson(result.sanitizedConfig), R"({"outbounds":[{"type":"hysteria2","tag":"hy2"}]})");
    EXPECT_EQ(result.stats.summary(),
              "outbounds 6 -> 1, dnstt=2, missingDeps=1, prunedRefs=2, emptyGroups=2, routeRules-=0, hy2=1");
    EXPECT_TRUE(result.stats.changed());

    // The number of passes is bounded. Five groups stacked on a tunnel still settle, while six end
    // in a refusal, so a change to the bound shows up in this pair.
    EXPECT_EQ(failureOf(nestedGroupsOverDnstt(5)), "");
    EXPECT_EQ(failureOf(nestedGroupsOverDnstt(6)), "dependency cleanup did not converge");
}

TEST(SingboxSanitizer, RepairsGroupDefaultsRoutesAndFinal) {
    // "sel" loses "gone" and its default moves to "hy2"; "dead" loses its only member and is
    // dropped, so the final that named it moves to "sel", the first selector left. Only a rule's
    // own outbound, given as text, is checked: the list ["gone"], the empty text, the entry that
    // is no object and the "gone" inside the logical rule all stay.
    const Json config = test::parse(R"({
        "outbounds":[
            {"type":"selector","tag":"sel","outbounds":["gone","hy2"],"default":"gone"},
            {"type":"selector","tag":"dead","outbounds":["gone"]},
            {"type":"selector","tag":"next","outbounds":["hy2"]},
            {"type":"hysteria2","tag":"hy2"}
        ],
        "route":{"rules":[
            {"outbound":"gone"},{"outbound":["gone"]},"not a map",{"outbound":"hy2"},{"outbound":""},
            {"type":"logical","rules":[{"outbound":"gone"}],"outbound":"hy2"}
        ],"final":"dead"}})");
    const SingboxSanitizerResult result = sanitizeVeltrixSingboxConfig(config);
    EXPECT_TRUE(test::sameJson(test::parse(R"({
        "outbounds":[
            {"type":"selector","tag":"sel","outbounds":["hy2"],"default":"hy2"},
            {"type":"selector","tag":"next","outbounds":["hy2"]},
            {"type":"hysteria2","tag":"hy2"}
        ],
        "route":{"rules":[
            {"outbound":["gone"]},"not a map",{"outbound":"hy2"},{"outbound":""},
            {"type":"logical","rules":[{"outbound":"gone"}],"outbound":"hy2"}
        ],"final":"sel"}})"), result.sanitizedConfig));
    // The notes are compared as a list, so their order counts: groups are repaired before the
    // route.
    EXPECT_EQ(result.stats.notes, (Strings{"group default repointed to a surviving candidate",
                                           "route.final repointed to a surviving outbound"}));
    EXPECT_EQ(result.stats.routeRulesDropped, 1);
}

TEST(SingboxSanitizer, FinalFallsBackToSelectorThenHysteria2) {
    const auto finalOf = [](const char* outbounds) {
        Json config = Json{{"outbounds", Json::parse(outbounds)}, {"route", Json{{"final", "missing"}}}};
        // get copies the text out of the temporary result, which no longer exists once the lambda
        // returns.
        return sanitizeVeltrixSingboxConfig(config).sanitizedConfig["route"]["final"].get<std::string>();
    };
    // The selector wins although it is listed last, and without one the hysteria2 outbound is
    // taken. The direct outbound comes first both times and is passed over.
    EXPECT_EQ(finalOf(R"([{"type":"direct","tag":"d"},{"type":"hysteria2","tag":"h"},{"type":"selector","tag":"s","outbounds":["h"]}])"), "s");
    EXPECT_EQ(finalOf(R"([{"type":"direct","tag":"d"},{"type":"hysteria2","tag":"h"}])"), "h");
}

TEST(SingboxSanitizer, CleanConfigComesBackUnchangedAndDuplicatesAreOnlyNoted) {
    const Json clean = test::parse(R"({"outbounds":[{"type":"hysteria2","tag":"hy2"},{"type":"direct","tag":"direct"}]})");
    const SingboxSanitizerResult result = sanitizeVeltrixSingboxConfig(clean);
    EXPECT_TRUE(test::sameJson(clean, result.sanitizedConfig)) << "no route stays without route";
    EXPECT_FALSE(result.stats.changed());
    EXPECT_EQ(result.stats.summary(), "outbounds 2 -> 2, dnstt=0, missingDeps=0, prunedRefs=0, emptyGroups=0, routeRules-=0, hy2=1");

    // Both outbounds with the tag "x" stay. The note alone is enough to make changed() true,
    // although the count is still 2.
    const Json duplicated = test::parse(R"({"outbounds":[{"type":"hysteria2","tag":"x"},{"type":"direct","tag":"x"}]})");
    const SingboxSanitizerResult noted = sanitizeVeltrixSingboxConfig(duplicated);
    EXPECT_EQ(noted.stats.outboundsAfter, 2);
    EXPECT_EQ(noted.stats.notes, (Strings{"duplicate outbound tags present in source config"}));
    EXPECT_TRUE(noted.stats.changed());
}

TEST(SingboxSanitizer, RefusesConfigurationsItCannotRepair) {
    EXPECT_EQ(failureOf(test::parse("{}")), "config has no outbounds list");
    EXPECT_EQ(failureOf(test::parse(R"({"outbounds":[]})")), "config has no outbounds list");
    // Removing the tunnel leaves no outbound at all, and the missing hysteria2 node is reported
    // before the dangling final matters.
    EXPECT_EQ(failureOf(test::parse(R"({"outbounds":[{"type":"dnstt","tag":"a"}],"route":{"final":"a"}})")),
              "no hysteria2 outbound remains after sanitization");
    EXPECT_EQ(SingboxSanitizerException("x").toString(), "SingboxSanitizerException: x");
}

}  // namespace
}  // namespace vx
