/*
 * Checks two steps that work on a configuration in place: one refuses names that could only be
 * resolved through the connection that needs them, the other moves domain_strategy into
 * domain_resolver. Both run from tables through failureOf, which turns the expected exception into
 * its text, so one comparison covers refusal and success. The second test then reads the changed
 * outbound back, and also runs the whole Windows conversion on a fixture to show that the step
 * takes part in it.
 */
#include <gtest/gtest.h>

#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/dial_domain_strategy.h"
#include "app/tunnel_config/windows/resolution_loops.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

// The failure text of `step` on `config`, empty when it passed.
template <typename Step>
std::string failureOf(Step step, Json& config) {
    // Only SingboxFormatException becomes text. Another exception type leaves the function and
    // fails the test, so a stray parsing error cannot pass for a refusal.
    try {
        // The step gets the caller's own object, so its changes are still there afterwards; the
        // migration test depends on that.
        step(config);
    } catch (const SingboxFormatException& e) {
        return e.message();
    }
    return "";
}

// A name that can only be resolved through itself is refused with the outbound and the DNS server.
TEST(ResolutionLoops, ANameResolvedOnlyThroughItselfIsRefused) {
    // Each row holds a whole configuration as text and the exact message expected for it, with an
    // empty message meaning that the configuration is accepted.
    struct Case {
        const char* name;
        const char* config;
        const char* failure;
    };
    // In the first row "n" needs node.example resolved, the default resolver "r" does that, and
    // "r" is dialled through "n": a circle. The next rows close the same circle through the
    // outbound's own resolver although the default "d" is harmless, through a DNS server that
    // names itself, through r -> hop -> n, and through the group "g". In the group, "c" is given
    // by address and would work, yet having "n" among the members is enough for a refusal.
    const Case cases[] = {
        {"the default resolver through the node",
         R"({"dns":{"servers":[{"tag":"r","type":"https","server":"1.1.1.1","detour":"n"}]},
             "outbounds":[{"type":"vless","tag":"n","server":"node.example"}],
             "route":{"default_domain_resolver":"r"}})",
         "The outbound \"n\" resolves its server name through the DNS server \"r\", which can only be reached through it"},
        {"the outbound's own resolver",
         R"({"dns":{"servers":[{"tag":"r","type":"udp","server":"1.1.1.1","detour":"n"},
                               {"tag":"d","type":"udp","server":"8.8.8.8","detour":"direct"}]},
             "outbounds":[{"type":"trojan","tag":"n","server":"node.example","domain_resolver":{"server":"r"}},
                          {"type":"direct","tag":"direct"}],
             "route":{"default_domain_resolver":"d"}})",
         "The outbound \"n\" resolves its server name through the DNS server \"r\", which can only be reached through it"},
        {"a DNS server's own resolver",
         R"({"dns":{"servers":[{"tag":"r","type":"https","server":"dns.example","domain_resolver":"r"}]},
             "outbounds":[{"type":"direct","tag":"direct"}]})",
         "The DNS server \"r\" resolves its server name through the DNS server \"r\", which can only be reached through it"},
        {"a two-step detour chain",
         R"({"dns":{"servers":[{"tag":"r","type":"tcp","server":"1.1.1.1","detour":"hop"}]},
             "outbounds":[{"type":"vmess","tag":"n","server":"node.example"},
                          {"type":"socks","tag":"hop","server":"192.0.2.1","detour":"n"}],
             "route":{"default_domain_resolver":"r"}})",
         "The outbound \"n\" resolves its server name through the DNS server \"r\", which can only be reached through it"},
        {"a group holding the node",
         R"({"dns":{"servers":[{"tag":"r","type":"udp","server":"1.1.1.1","detour":"g"}]},
             "outbounds":[{"type":"urltest","tag":"g","outbounds":["c","n"]},
                          {"type":"vless","tag":"c","server":"192.0.2.2"},
                          {"type":"vless","tag":"n","server":"node.example"}],
             "route":{"default_domain_resolver":"r"}})",
         "The outbound \"n\" resolves its server name through the DNS server \"r\", which can only be reached through it"},
        // What stays: a resolver outside the tunnel, an address, a name the detour carries on.
        {"a resolver that dials directly",
         R"({"dns":{"servers":[{"tag":"r","type":"https","server":"1.1.1.1","detour":"n"},
                               {"tag":"d","type":"udp","server":"8.8.8.8","detour":"direct"}]},
             "outbounds":[{"type":"vless","tag":"n","server":"node.example","domain_resolver":"d"},
                          {"type":"direct","tag":"direct","domain_resolver":"d"}],
             "route":{"default_domain_resolver":"r"}})",
         ""},
        {"a node given by its address",
         R"({"dns":{"servers":[{"tag":"r","type":"https","server":"1.1.1.1","detour":"n"}]},
             "outbounds":[{"type":"vless","tag":"n","server":"192.0.2.3"}],
             "route":{"default_domain_resolver":"r"}})",
         ""},
        {"a name handed to a detour",
         R"({"dns":{"servers":[{"tag":"r","type":"https","server":"1.1.1.1","detour":"n"}]},
             "outbounds":[{"type":"vless","tag":"n","server":"192.0.2.3"},
                          {"type":"socks","tag":"s","server":"proxy.example","detour":"n"}],
             "route":{"default_domain_resolver":"r"}})",
         ""},
    };
    for (const Case& c : cases) {
        // Parsed anew for each row because the step takes a reference it may write to.
        Json config = test::parse(c.config);
        EXPECT_EQ(failureOf(refuseResolutionLoops, config), c.failure) << c.name;
    }
}

// The dial fields' domain_strategy moves into domain_resolver, or the configuration is refused.
TEST(DialDomainStrategy, MovesIntoTheResolverOrIsRefused) {
    // A row gives a single outbound; the loop below builds the configuration around it.
    struct Case {
        const char* name;
        const char* outbound;
        const char* expected;  // the outbound after the migration; empty when refused
        const char* failure;
    };
    // The rows use "d" as the default resolver. Without a resolver of its own an outbound gets
    // {"server":"d"} plus the strategy; a resolver given as the tag "e" is widened to an object
    // that keeps "e"; and a strategy already inside the resolver, ipv6_only, beats the outer
    // ipv4_only, which is dropped. An address loses the strategy and gains no resolver, while a
    // direct outbound gets one although it has no server, because it looks up the destinations it
    // dials. The number 4 is refused.
    const Case cases[] = {
        {"the default resolver", R"({"type":"vless","tag":"n","server":"a.example","domain_strategy":"prefer_ipv4"})",
         R"({"type":"vless","tag":"n","server":"a.example","domain_resolver":{"server":"d","strategy":"prefer_ipv4"}})", ""},
        {"its own resolver by tag",
         R"({"type":"vless","tag":"n","server":"a.example","domain_resolver":"e","domain_strategy":"ipv4_only"})",
         R"({"type":"vless","tag":"n","server":"a.example","domain_resolver":{"server":"e","strategy":"ipv4_only"}})", ""},
        {"its own resolver's strategy wins",
         R"({"type":"vless","tag":"n","server":"a.example","domain_resolver":{"server":"e","strategy":"ipv6_only"},"domain_strategy":"ipv4_only"})",
         R"({"type":"vless","tag":"n","server":"a.example","domain_resolver":{"server":"e","strategy":"ipv6_only"}})", ""},
        {"an address resolves nothing", R"({"type":"vless","tag":"n","server":"192.0.2.1","domain_strategy":"ipv4_only"})",
         R"({"type":"vless","tag":"n","server":"192.0.2.1"})", ""},
        {"a direct outbound resolves its destinations", R"({"type":"direct","tag":"direct","domain_strategy":"ipv4_only"})",
         R"({"type":"direct","tag":"direct","domain_resolver":{"server":"d","strategy":"ipv4_only"}})", ""},
        {"not a text", R"({"type":"vless","tag":"n","server":"a.example","domain_strategy":4})", "",
         "Unexpected configuration shape at outbounds[].domain_strategy"},
    };
    for (const Case& c : cases) {
        // There is no dns section here, so the step takes the tag "d" as it stands and does not
        // require a server with that tag.
        Json config = test::parse(R"({"route":{"default_domain_resolver":"d"}})");
        config["outbounds"] = Json::array({test::parse(c.outbound)});
        // This comparison also runs the migration, so it has to come before the outbound is read
        // back on the next line.
        EXPECT_EQ(failureOf(migrateDialDomainStrategy, config), c.failure) << c.name;
        // Tests the first character: a refused row has an empty text, which is not valid JSON and
        // must not reach the parser.
        if (*c.expected) EXPECT_TRUE(test::sameJson(test::parse(c.expected), config["outbounds"][0])) << c.name;
    }

    // Through the whole conversion, for a node given by its host name.
    Json held = test::readJsonFile(std::string(VX_TUNNEL_CONFIG_FIXTURES) + "/vless_hostname/full_tunnel.json");
    // Set on the fixture's first outbound, the same one that is inspected after the conversion.
    held["outbounds"][0]["domain_strategy"] = "prefer_ipv4";
    const Json core = windowsSingboxConfig(held);
    EXPECT_FALSE(core["outbounds"][0].contains("domain_strategy"));
    EXPECT_EQ(core["outbounds"][0]["domain_resolver"], test::parse(R"({"server":"dns-direct","strategy":"prefer_ipv4"})"));

    // With no route there is no default resolver, and the outbound has none of its own. The
    // strategy then has nowhere to go, and the step refuses the configuration instead of silently
    // losing the setting.
    Json unresolved = test::parse(R"({"outbounds":[{"type":"vless","tag":"n","server":"a.example","domain_strategy":"ipv4_only"}]})");
    EXPECT_EQ(failureOf(migrateDialDomainStrategy, unresolved),
              "The outbound \"n\" asks for domain_strategy, but no DNS server resolves its names");
}

}  // namespace
}  // namespace vx
