#include <gtest/gtest.h>

#include <functional>

#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"
#include "app/tunnel_config/full_vpn/vorn_routing_rules.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

Json issuedBody(const Json& node) {
    return Json{{"status", "issued"}, {"node_id", "n1"}, {"config", Json{{"outbounds", Json::array({node})}}}};
}

Json vlessNode(const char* server) {
    return Json{{"type", "vless"}, {"tag", "vx-fullvpn"}, {"server", server}, {"server_port", 443}, {"uuid", "u-1"}};
}

Json hysteriaNode(const char* server) {
    return Json{{"type", "hysteria2"}, {"tag", "vx-fullvpn"}, {"server", server}, {"password", "p"}};
}

const Json kGame = Json{{"type", "hysteria2"}, {"tag", "vx-hy2-pool"}, {"server", "g.example"}, {"password", "gp"}};

FullVpnRuntimeConfig build(const Json& body, const Json& game = Json(), const std::optional<VpnExceptionRules>& rules = {}) {
    return FullVpnConfigAdapter(sanitizeVeltrixSingboxConfig).buildFullTunnelWithVornPriority(body, game, rules);
}

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const FullVpnAdapterException& e) {
        return e.message();
    }
    return "";
}

TEST(FullVpnConfigAdapter, RefusesBodiesItCannotBuild) {
    Json noServerFirst = issuedBody(vlessNode(""));
    noServerFirst["config"]["outbounds"].push_back(vlessNode("1.2.3.4"));
    Json noTagGame = kGame;
    noTagGame["tag"] = "";
    Json collidingGame = kGame;
    collidingGame["tag"] = "vx-fullvpn";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { build(test::parse(R"({"status":"expired","config":{"outbounds":[{}]}})")); }, "not an issued config"},
        {[] { build(test::parse(R"({"status":"issued","config":[]})")); }, "missing config object"},
        {[] { build(test::parse(R"({"status":"issued","config":{"outbounds":[]}})")); }, "missing outbounds"},
        {[] { build(test::parse(R"({"status":"issued","config":{"outbounds":[{"tag":"other"}]}})")); }, "no \"vx-fullvpn\" outbound"},
        {[] { build(issuedBody(Json{{"type", "shadowsocks"}, {"tag", "vx-fullvpn"}, {"server", "1.2.3.4"}})); }, "unexpected outbound type"},
        {[&] { build(noServerFirst); }, "outbound missing server"},
        {[&] { build(issuedBody(hysteriaNode("1.2.3.4")), noTagGame); }, "game outbound missing tag"},
        {[&] { build(issuedBody(hysteriaNode("1.2.3.4")), collidingGame); }, "game outbound tag collides with the full VPN node"},
    };
    for (const auto& [run, message] : cases) EXPECT_EQ(failureOf(run), message);
}

TEST(FullVpnConfigAdapter, MultiplexBlockOnlyWhereMissing) {
    Json nullMux = vlessNode("1.2.3.4");
    nullMux["multiplex"] = nullptr;
    EXPECT_EQ(canonicalJson(build(issuedBody(nullMux)).config()["outbounds"][0]["multiplex"]),
              R"({"enabled":true,"protocol":"h2mux","max_connections":1,"padding":false})");
    Json ownMux = vlessNode("1.2.3.4");
    ownMux["multiplex"] = Json{{"enabled", false}};
    EXPECT_EQ(canonicalJson(build(issuedBody(ownMux)).config()["outbounds"][0]["multiplex"]), R"({"enabled":false})");
    EXPECT_FALSE(build(issuedBody(hysteriaNode("1.2.3.4"))).config()["outbounds"][0].contains("multiplex"));
}

TEST(FullVpnConfigAdapter, DnsVariantAndNodeExclusionFollowTheServer) {
    const Json ipv4 = build(issuedBody(vlessNode("192.0.2.1"))).config();
    EXPECT_EQ(ipv4["dns"]["servers"].size(), 1u);
    EXPECT_EQ(canonicalJson(ipv4["dns"]["rules"]), "[]");
    EXPECT_EQ(canonicalJson(ipv4["inbounds"][0]["inet4_route_exclude_address"]), R"(["192.0.2.1/32"])");
    EXPECT_FALSE(ipv4.contains("experimental"));

    const Json hostName = build(issuedBody(hysteriaNode("hy.example"))).config();
    EXPECT_EQ(canonicalJson(hostName["inbounds"][0]["inet4_route_exclude_address"]), R"(["1.1.1.1/32","8.8.8.8/32"])");
    // "+1" parses as an integer elsewhere, but is no address the core can exclude.
    const Json notLiteral = build(issuedBody(vlessNode("192.0.2.+1"))).config();
    EXPECT_EQ(notLiteral["dns"]["servers"].size(), 2u);
}

TEST(FullVpnConfigAdapter, BuildSettingsOverrideMtuAndDnsAddresses) {
    FullVpnBuildSettings settings;
    settings.tunMtuOverride = 1400;
    settings.remoteDnsAddressOverride = "tls://9.9.9.9";
    settings.directDnsAddressOverride = "9.9.9.10";
    settings.multiplexEnabled = false;
    const Json config = FullVpnConfigAdapter(sanitizeVeltrixSingboxConfig, settings)
                            .buildFullTunnelWithVornPriority(issuedBody(vlessNode("node.example")), Json(), std::nullopt)
                            .config();
    EXPECT_EQ(config["inbounds"][0]["mtu"], 1400);
    EXPECT_EQ(config["dns"]["servers"][0]["address"], "tls://9.9.9.9");
    EXPECT_EQ(config["dns"]["servers"][1]["address"], "9.9.9.10");
    EXPECT_EQ(canonicalJson(config["inbounds"][0]["inet4_route_exclude_address"]), R"(["9.9.9.10/32"])");
    EXPECT_FALSE(config["outbounds"][0].contains("multiplex"));
}

TEST(FullVpnConfigAdapter, CarriesOnlyNonEmptyExceptionRules) {
    const Json body = issuedBody(vlessNode("192.0.2.1"));
    EXPECT_FALSE(build(body, Json(), VpnExceptionRules()).config().contains("vx_vpn_exceptions"));
    EXPECT_FALSE(build(body).config().contains("vx_vpn_exceptions"));
    EXPECT_EQ(canonicalJson(build(body, Json(), VpnExceptionRules({"example.com"})).config()["vx_vpn_exceptions"]),
              R"({"domains":["example.com"],"android":[],"windows":[]})");
}

TEST(FullVpnRuntimeConfig, DescribesAndFingerprintsTheConfiguration) {
    Json body = issuedBody(vlessNode("192.0.2.1"));
    body.erase("node_id");
    const FullVpnRuntimeConfig built = build(body);
    EXPECT_EQ(built.toString(), "FullVpnRuntimeConfig(node=?, inbounds=1, outbounds=4, final=vx-fullvpn)");
    EXPECT_EQ(built.fingerprint().size(), 16u);

    Json otherSecret = body;
    otherSecret["config"]["outbounds"][0]["uuid"] = "u-2";
    EXPECT_EQ(build(otherSecret).fingerprint(), built.fingerprint()) << "a redacted value does not count";

    Json reordered = built.config();
    const Json dns = reordered["dns"];
    reordered.erase("dns");
    reordered["dns"] = dns;
    EXPECT_NE(FullVpnRuntimeConfig(reordered, std::nullopt).fingerprint(), built.fingerprint());

    EXPECT_EQ(canonicalJson(FullVpnRuntimeConfig::_redact(test::parse(R"({"users":[{"x":1}],"a":[{"psk":1,"keys":2}],"key":null})"))),
              R"({"users":"<redacted>","a":[{"psk":"<redacted>","keys":2}],"key":"<redacted>"})");
}

// A sanitizer that damages its input in one way, to prove the builder's own checks.
FullVpnRuntimeConfig buildWithSanitizer(const std::function<void(Json&)>& damage, bool withGame = true) {
    SingboxSanitizer sanitizer = [damage](const Json& config) {
        SingboxSanitizerResult result = sanitizeVeltrixSingboxConfig(config);
        damage(result.sanitizedConfig);
        return result;
    };
    return FullVpnConfigAdapter(sanitizer).buildFullTunnelWithVornPriority(issuedBody(hysteriaNode("1.2.3.4")),
                                                                           withGame ? kGame : Json(), std::nullopt);
}

TEST(FullVpnConfigAdapter, ChecksWhatTheSanitizerLeft) {
    const std::pair<std::function<void(Json&)>, std::string> cases[] = {
        {[](Json& c) { c["route"]["final"] = "direct"; }, "sanitized config dropped the full-tunnel node"},
        {[](Json& c) { c["inbounds"][0]["auto_route"] = false; }, "sanitized config dropped the full-tunnel inbound"},
        {[](Json& c) { c["dns"]["servers"] = Json::array(); }, "sanitized config dropped the DNS servers"},
        {[](Json& c) {
             c["route"]["rules"].erase(7);
             c["route"]["rules"].erase(6);
         },
         "sanitized config dropped the QUIC block rule"},
        {[](Json& c) {
             Json kept = Json::array();
             for (Json& r : c["route"]["rules"]) {
                 if (!r.contains("package_name") && !r.contains("port") && !r.contains("domain_suffix")) kept.push_back(r);
             }
             kept.push_back(Json{{"network", "udp"}, {"port", 443}, {"outbound", "block"}});
             c["route"]["rules"] = kept;
         },
         "Vorn priority rules were dropped"},
        // Route rules: dns, IPv6, backend bypass, package, ports, game domains, UDP 443, QUIC.
        {[](Json& c) { c["route"]["rules"][4]["outbound"] = "direct"; }, "Vorn must not route to direct"},
        {[](Json& c) { c["route"]["rules"][3]["outbound"] = "vx-fullvpn"; }, "Vorn rule lost its egress target"},
        {[](Json& c) { c["outbounds"][5]["outbounds"] = Json::array(); }, "Vorn priority group was dropped"},
        {[](Json& c) { c["outbounds"][5]["outbounds"].push_back("direct"); }, "Vorn priority group must not include direct"},
        {[](Json& c) { c["outbounds"][5]["outbounds"] = Json::array({"vx-hy2-pool"}); },
         "Vorn priority group lost its vx-fullvpn failover member"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(failureOf([&] { buildWithSanitizer(entry.first); }), entry.second);
    }
    EXPECT_EQ(failureOf([] { buildWithSanitizer([](Json& c) { c["outbounds"].erase(3); }, false); }), "")
        << "without a game outbound there is no group to check";

    SingboxSanitizer refusing = [](const Json&) -> SingboxSanitizerResult { throw SingboxSanitizerException("no"); };
    EXPECT_EQ(failureOf([&] {
                  FullVpnConfigAdapter(refusing).buildFullTunnelWithVornPriority(issuedBody(hysteriaNode("1.2.3.4")), Json(),
                                                                                 std::nullopt);
              }),
              "config failed sanitizer validation");
    EXPECT_EQ(failureOf([&] { FullVpnConfigAdapter(refusing).buildFullTunnelWithVornPriority(issuedBody(vlessNode("1.2.3.4")), Json(), std::nullopt); }),
              "")
        << "only hysteria2 nodes are sanitized";
}

}  // namespace
}  // namespace vx
