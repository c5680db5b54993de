/*
 * Checks windowsSingboxConfig, which turns a held sing-box configuration into the form the Windows
 * core takes. The tests go section by section: DNS servers and rules, route rules, tun inbounds,
 * and the program's own keys. The sections depend on each other: DNS rules about outbounds end up
 * as resolvers in the route and the outbounds, and block outbounds disappear once the rules that
 * name them have become rejects. Input that has no Windows equivalent raises
 * SingboxFormatException instead of being dropped silently.
 */
#include <gtest/gtest.h>

#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

// A minimal held configuration around a DNS section.
Json withDns(const char* dns, const char* outbounds = R"([{"type":"direct","tag":"direct"},{"type":"vless","tag":"vx-fullvpn"}])") {
    Json config = test::parse(R"({"route":{"rules":[{"port":1,"outbound":"direct"}],"final":"vx-fullvpn"}})");
    config["dns"] = Json::parse(dns);
    config["outbounds"] = Json::parse(outbounds);
    return config;
}

// Catches this one exception type; anything else thrown by the conversion escapes and fails the
// test.
std::string failureOf(const Json& held) {
    try {
        windowsSingboxConfig(held);
    } catch (const SingboxFormatException& e) {
        return e.message();
    }
    return "";
}

TEST(WindowsDns, LegacyAddressesBecomeTypedServers) {
    // Legacy address on the left, typed server on the right. A bare address means UDP. TCP through
    // vx-fullvpn becomes HTTPS, and there port 53 is dropped while 5353 is kept; TCP through
    // direct stays TCP. Scheme and host are lowercased, IPv6 brackets and a lone slash go.
    // address_resolver becomes domain_resolver, an object when a strategy comes with it; a
    // strategy without a resolver is dropped. An entry that already has a type is left alone, even
    // its address.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"tag":"a","address":"1.1.1.1"})", R"({"tag":"a","type":"udp","server":"1.1.1.1"})"},
        {R"({"tag":"a","address":"1.1.1.1:5353"})", R"({"tag":"a","type":"udp","server":"1.1.1.1","server_port":5353})"},
        {R"({"tag":"a","address":"tcp://1.1.1.1","detour":"vx-fullvpn"})", R"({"tag":"a","detour":"vx-fullvpn","type":"https","server":"1.1.1.1"})"},
        {R"({"tag":"a","address":"tcp://1.1.1.1:53","detour":"vx-fullvpn"})", R"({"tag":"a","detour":"vx-fullvpn","type":"https","server":"1.1.1.1"})"},
        {R"({"tag":"a","address":"tcp://1.1.1.1:5353","detour":"vx-fullvpn"})", R"({"tag":"a","detour":"vx-fullvpn","type":"https","server":"1.1.1.1","server_port":5353})"},
        {R"({"tag":"a","address":"tcp://1.1.1.1","detour":"direct"})", R"({"tag":"a","detour":"direct","type":"tcp","server":"1.1.1.1"})"},
        {R"({"tag":"a","address":"HTTPS://DNS.Example/dns-query"})", R"({"tag":"a","type":"https","server":"dns.example","path":"/dns-query"})"},
        {R"({"tag":"a","address":"tls://[2001:db8::1]:853/"})", R"({"tag":"a","type":"tls","server":"2001:db8::1","server_port":853})"},
        {R"({"tag":"a","address":"2001:db8::1"})", R"({"tag":"a","type":"udp","server":"2001:db8::1"})"},
        {R"({"tag":"a","address":"local","strategy":"ipv4_only"})", R"({"tag":"a","type":"local"})"},
        {R"({"tag":"a","address":"h3://d.example","address_resolver":"b"})", R"({"tag":"a","domain_resolver":"b","type":"h3","server":"d.example"})"},
        {R"({"tag":"a","address":"quic://d.example","address_resolver":"b","address_strategy":"prefer_ipv4"})",
         R"({"tag":"a","domain_resolver":{"server":"b","strategy":"prefer_ipv4"},"type":"quic","server":"d.example"})"},
        {R"({"tag":"a","address":"udp://d.example","address_strategy":"prefer_ipv4"})", R"({"tag":"a","type":"udp","server":"d.example"})"},
        {R"({"tag":"a","type":"udp","server":"9.9.9.9","address":"kept as it is"})", R"({"tag":"a","type":"udp","server":"9.9.9.9","address":"kept as it is"})"},
    };
    for (const auto& [legacy, typed] : cases) {
        // The section's ipv4_only strategy is what lets the "local" case repeat the same value on
        // its server; without it the conversion would fail.
        const Json config = withDns((std::string(R"({"strategy":"ipv4_only","servers":[)") + legacy + "]}").c_str());
        // This compares text, so key order counts: kept fields such as detour stand before the new
        // type and server.
        EXPECT_EQ(canonicalJson(windowsSingboxConfig(config)["dns"]["servers"][0]), typed) << legacy;
    }
}

TEST(WindowsDns, FakeIpRcodeAndPerOutboundRules) {
    const Json config = withDns(R"({
        "servers":[{"tag":"fake","address":"fakeip"},{"tag":"ok","address":"rcode://success"},{"tag":"d","address":"8.8.8.8"}],
        "rules":[{"domain":["x.example"],"server":"ok"},{"outbound":"direct","server":"d"},{"outbound":["any"],"server":"d"},
                 {"query_type":["A"],"server":"fake"}],
        "final":"fake",
        "fakeip":{"enabled":true,"inet4_range":"198.18.0.0/15"}})");
    const Json windows = windowsSingboxConfig(config);
    // The fakeip section folds into its server, which takes over the address range. The rcode
    // server is gone, and the rule that used it answers NOERROR itself. Both rules about outbounds
    // leave the list, since they become the resolvers checked below.
    EXPECT_TRUE(test::sameJson(test::parse(R"({
        "servers":[{"tag":"fake","type":"fakeip","inet4_range":"198.18.0.0/15"},{"tag":"d","type":"udp","server":"8.8.8.8"}],
        "rules":[{"domain":["x.example"],"rcode":"NOERROR","action":"predefined"},{"query_type":["A"],"server":"fake"}],
        "final":"fake"})"), windows["dns"]));
    EXPECT_EQ(windows["route"]["default_domain_resolver"], "d") << "an \"any\" rule wins over final";
    EXPECT_EQ(windows["outbounds"][0]["domain_resolver"], "d");
}

TEST(WindowsDns, DefaultResolverIsFinalOrNull) {
    EXPECT_EQ(windowsSingboxConfig(withDns(R"({"servers":[],"final":"x"})"))["route"]["default_domain_resolver"], "x");
    const Json noFinal = windowsSingboxConfig(withDns(R"({"servers":[]})"));
    // A DNS section without final still writes the key, as null, while no DNS section writes no
    // key; presence is therefore checked apart from the value.
    ASSERT_TRUE(noFinal["route"].contains("default_domain_resolver"));
    EXPECT_TRUE(noFinal["route"]["default_domain_resolver"].is_null());
    EXPECT_FALSE(windowsSingboxConfig(test::parse(R"({"route":{"rules":[]}})"))["route"].contains("default_domain_resolver"));
}

TEST(WindowsDns, WhatTheWindowsCoreCannotExpressFails) {
    // A server's strategy must equal the section's, so the second case fails because the section
    // has none. A rule with both outbound and domain is refused because a resolver set on an
    // outbound cannot carry the condition. Port 99999 is above 65535. Shape errors name the path
    // of the offending value.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"strategy":"ipv4_only","servers":[{"tag":"a","address":"1.1.1.1","strategy":"prefer_ipv6"}]})", "Unsupported Windows DNS strategy override"},
        {R"({"servers":[{"tag":"a","address":"1.1.1.1","strategy":"ipv4_only"}]})", "Unsupported Windows DNS strategy override"},
        {R"({"servers":[{"tag":"a","address":"rcode://refused"}]})", "Unsupported Windows DNS rcode"},
        {R"({"servers":[{"tag":"a","address":"dhcp://auto"}]})", "Unsupported Windows DNS transport"},
        {R"({"servers":[],"rules":[{"outbound":"direct","server":"a","domain":["x"]}]})", "Unsupported conditional Windows outbound DNS rule"},
        {R"({"servers":[{"tag":"a","address":"udp://1.1.1.1:99999"}]})", "Malformed Windows DNS address"},
        {R"({"servers":[{"tag":"a","address":7}]})", "Unexpected configuration shape at dns.servers[].address"},
        {R"({"servers":{}})", "Unexpected configuration shape at dns.servers"},
    };
    for (const auto& [dns, message] : cases) EXPECT_EQ(failureOf(withDns(dns)), message) << dns;
    EXPECT_EQ(failureOf(test::parse(R"({"route":"x"})")), "Unexpected configuration shape at route");
}

TEST(WindowsRoute, BlockRulesBecomeRejectsAndConnectRejectsLead) {
    const Json held = test::parse(R"({
        "outbounds":[{"type":"direct","tag":"direct"},{"type":"block","tag":"block"}],
        "route":{"rules":[
            {"inbound":"tun-in","outbound":"direct"},
            {"ip_version":6,"outbound":"block"},
            {"network":"udp","port":443,"outbound":"block"},
            {"protocol":"quic","outbound":"block"},
            {"type":"logical","mode":"or","rules":[{"port":1,"outbound":"block"}],"outbound":"direct"}
        ],"final":"direct","override_android_vpn":true,"auto_detect_interface":false}})");
    const Json windows = windowsSingboxConfig(held);
    // Rejects that need nothing but the IP version, network or port move to the front with
    // no_drop, keeping their order; behind the tun-in rule they would not be reached for its
    // traffic. IPv6 port 53 is hijacked just before the IPv6 reject, so DNS queries sent over IPv6
    // are still answered. The quic rule depends on a detected protocol and stays in place. Nested
    // rules are converted too, and auto_detect_interface is forced to true.
    EXPECT_TRUE(test::sameJson(test::parse(R"({
        "rules":[
            {"ip_version":6,"port":53,"action":"hijack-dns"},
            {"ip_version":6,"action":"reject","no_drop":true},
            {"network":"udp","port":443,"action":"reject","no_drop":true},
            {"inbound":"tun-in","outbound":"direct"},
            {"protocol":"quic","action":"reject"},
            {"type":"logical","mode":"or","rules":[{"port":1,"action":"reject"}],"outbound":"direct"}
        ],"final":"direct","auto_detect_interface":true})"), windows["route"]));
    EXPECT_EQ(canonicalJson(windows["outbounds"]), R"([{"type":"direct","tag":"direct"}])");

    Json again = windows;
    // A second pass must neither add another hijack-dns rule nor reorder the rejects already in
    // front.
    _rejectAtConnectOnWindows(again);
    EXPECT_EQ(canonicalJson(again["route"]), canonicalJson(windows["route"])) << "running it again changes nothing";
}

TEST(WindowsInbounds, TunAdaptersGetTheProgramsNamesAndWindowsForm) {
    const Json held = test::parse(R"({"inbounds":[
        {"type":"tun","tag":"a","mtu":1200,"address":["172.19.0.1/30"],"include_package":["x"],"exclude_package":["y"],
         "route_address":["10.0.0.0/8"],"inet4_route_address":["10.0.0.0/8","11.0.0.0/8"],"inet6_route_address":["fd00::/8"],
         "inet4_route_exclude_address":["1.2.3.4/32"],"endpoint_independent_nat":true},
        {"type":"mixed","tag":"m"},
        {"type":"tun","tag":"b","mtu":1500,"address":"fd00::1/126"},
        {"type":"tun","tag":"c","mtu":1200.0}
    ]})");
    const Json windows = windowsSingboxConfig(held);
    // Names are numbered over tun inbounds alone, so the mixed one uses up no number and the tun
    // after it gets -1. An integer MTU of 1200 rises to 1280, the IPv6 minimum, but the
    // floating-point 1200.0 is left as it is. An IPv6 address is added where there is none, and a
    // single string address becomes an array. The route lists merge without the duplicate range,
    // and the package filters and endpoint_independent_nat are dropped.
    EXPECT_TRUE(test::sameJson(test::parse(R"([
        {"type":"tun","tag":"a","mtu":1280,"address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],
         "route_address":["10.0.0.0/8","11.0.0.0/8","fd00::/8"],"interface_name":"Veltrix","route_exclude_address":["1.2.3.4/32"]},
        {"type":"mixed","tag":"m"},
        {"type":"tun","tag":"b","mtu":1500,"address":["fd00::1/126"],"interface_name":"Veltrix-1"},
        {"type":"tun","tag":"c","mtu":1200.0,"interface_name":"Veltrix-2","address":["fdfe:dcba:9876::1/126"]}
    ])"), windows["inbounds"]));
}

TEST(WindowsSingboxConfig, PrivateKeysNeverReachTheCore) {
    // There are no outbounds, inbounds or DNS here, and the hint has no path; the conversion must
    // still succeed and remove both keys.
    const Json held = test::parse(R"({"route":{"rules":[]},"vx_cdn_entry":{"host":"x"},"vx_vpn_exceptions":{"domains":[]}})");
    const Json windows = windowsSingboxConfig(held);
    EXPECT_FALSE(windows.contains("vx_cdn_entry"));
    EXPECT_FALSE(windows.contains("vx_vpn_exceptions"));
}

}  // namespace
}  // namespace vx
