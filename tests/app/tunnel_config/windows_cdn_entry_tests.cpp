/*
 * Checks how a Windows sing-box configuration gets a second way to its node, through a CDN.
 * windowsCdnHintFor picks an entry from a body and validates it. windowsSingboxConfig then reads
 * such a hint from vx_cdn_entry and, when it fits the node, puts a urltest group first and a CDN
 * copy of the node after it. windowsExpectedExit works out the IPv4 address the traffic should
 * leave from.
 */
#include <gtest/gtest.h>

#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "tests/support/json_test_support.h"
#include "veltrix/build_settings.h"

namespace vx {
namespace {

// The flag passed to windowsCdnHintFor chooses the entry: false reads cdn_entry, true cdn_reserve.
// The exit field stays out of the hint; windowsExpectedExit reads it.
const Json kBody = test::parse(R"({
    "cdn_entry":{"host":"cdn-a.veltrix.app","path":"/ws-entry1","exit":"198.51.100.20"},
    "cdn_reserve":{"host":"cdn-b.veltrix.app","path":"/ws-reserve"}})");

Json withEntry(const std::string& host, const std::string& path) {
    return Json{{"cdn_entry", Json{{"host", host}, {"path", path}}}};
}

TEST(WindowsCdnHint, PicksTheEntryForTheRouteAndChecksIt) {
    EXPECT_EQ(canonicalJson(*windowsCdnHintFor(kBody, false, std::string("sni.example"))),
              R"({"host":"cdn-a.veltrix.app","path":"/ws-entry1","server_name":"sni.example"})");
    EXPECT_EQ((*windowsCdnHintFor(kBody, true, std::string("sni.example")))["host"], "cdn-b.veltrix.app");
    EXPECT_EQ(windowsCdnHintFor(kBody, false, std::string("")), std::nullopt);
    EXPECT_EQ(windowsCdnHintFor(kBody, false, std::nullopt), std::nullopt);
    EXPECT_EQ(windowsCdnHintFor(Json(), false, std::string("s")), std::nullopt);

    // Each pair breaks one rule and is otherwise valid: a foreign domain, a second label, a
    // capital letter, a 41-character label, then a path with three characters after the slash, one
    // with 65, one with a dot and one without its leading slash.
    const std::pair<std::string, std::string> refused[] = {
        {"cdn.example.com", "/ws-entry1"},
        {"a.b.veltrix.app", "/ws-entry1"},
        {"Cdn.veltrix.app", "/ws-entry1"},
        {std::string(41, 'a') + ".veltrix.app", "/ws-entry1"},
        {"cdn.veltrix.app", "/abc"},
        {"cdn.veltrix.app", "/" + std::string(65, 'a')},
        {"cdn.veltrix.app", "/ws.entry"},
        {"cdn.veltrix.app", "ws-entry1"},
    };
    for (const auto& [host, path] : refused) {
        EXPECT_EQ(windowsCdnHintFor(withEntry(host, path), false, std::string("s")), std::nullopt) << host << " " << path;
    }
    // The longest values still accepted, 40 and 64 characters; with the 41 and 65 refused above
    // they pin both limits exactly.
    EXPECT_TRUE(windowsCdnHintFor(withEntry(std::string(40, 'a') + ".veltrix.app", "/" + std::string(64, 'a')), false,
                                  std::string("s")));
}

// The Windows conversion of a vless node (with a DNS section unless told otherwise).
Json convert(const Json& node, const Json& hint, bool withDns = true) {
    Json held = Json{{"outbounds", Json::array({node})}, {"route", Json{{"rules", Json::array()}, {"final", "vx-fullvpn"}}}};
    // The split adds its dns-entry server to this section, so a configuration without one is left
    // unsplit.
    if (withDns) held["dns"] = Json{{"servers", Json::array()}, {"final", "x"}};
    if (!hint.is_null()) held["vx_cdn_entry"] = hint;
    return windowsSingboxConfig(held);
}

// A node that qualifies for the split: TLS on and no transport. The server name is a parameter
// because it must match the one the entry serves.
Json vless(const char* serverName) {
    return Json{{"type", "vless"}, {"tag", "vx-fullvpn"}, {"server", "192.0.2.5"}, {"uuid", "u"},
                {"tls", Json{{"enabled", true}, {"server_name", serverName}}},
                {"multiplex", Json{{"enabled", true}}}};
}

bool isSplit(const Json& windows) { return windows["outbounds"][0]["type"] == "urltest"; }

TEST(WindowsCdnSplit, UsesTheHintOrTheBuiltInEntry) {
    EXPECT_EQ(CoreConfigAddresses{}.cdnPath, std::string("/lt1-") + VX_CDN_WS_PATH_TOKEN);
    EXPECT_EQ(CoreConfigAddresses{}.cdnPath, "/lt1-e07b38d5a9c2") << "the default build keeps the product's token";

    const Json builtIn = convert(vless("node.veltrix.app"), Json());
    ASSERT_TRUE(isSplit(builtIn));
    // The CDN copy keeps the uuid, but takes the entry's host as server, TLS server name and Host
    // header, moves to port 443 over WebSocket and drops multiplex.
    EXPECT_EQ(canonicalJson(builtIn["outbounds"][1]),
              R"({"type":"vless","tag":"vx-fullvpn-cdn","server":"edge.veltrix.app","uuid":"u",)"
              R"("tls":{"enabled":true,"server_name":"edge.veltrix.app","insecure":false},"server_port":443,)"
              R"("transport":{"type":"ws","path":"/lt1-e07b38d5a9c2","headers":{"Host":"edge.veltrix.app"}},"domain_resolver":"dns-entry"})");
    // The copy's server is a host name, so the resolver it refers to must exist; it is appended
    // last.
    EXPECT_EQ(canonicalJson(builtIn["dns"]["servers"].back()), R"({"tag":"dns-entry","type":"udp","server":"8.8.8.8"})");

    // The server name equals that of the first node below, so a split there would mean the foreign
    // host had been accepted.
    const Json badHint = Json{{"host", "cdn.example.com"}, {"path", "/ws-entry1"}, {"server_name", "sni.example"}};
    EXPECT_FALSE(isSplit(convert(vless("sni.example"), badHint))) << "an invalid hint falls back to the defaults";
    EXPECT_TRUE(isSplit(convert(vless("node.veltrix.app"), badHint)));

    const Json goodHint = Json{{"host", "cdn-a.veltrix.app"}, {"path", "/ws-entry1"}, {"server_name", "sni.example"}};
    EXPECT_TRUE(isSplit(convert(vless("sni.example"), goodHint)));
    EXPECT_FALSE(isSplit(convert(vless("other.example"), goodHint))) << "server name differs from the node's";
}

TEST(WindowsCdnSplit, OnlyForADirectTlsVlessNodeWithDns) {
    Json withTransport = vless("node.veltrix.app");
    withTransport["transport"] = Json{{"type", "ws"}};
    Json tlsOff = vless("node.veltrix.app");
    tlsOff["tls"]["enabled"] = false;
    Json noTls = vless("node.veltrix.app");
    noTls.erase("tls");
    Json trojan = vless("node.veltrix.app");
    trojan["type"] = "trojan";
    for (const Json& node : {withTransport, tlsOff, noTls, trojan}) {
        const Json windows = convert(node, Json());
        EXPECT_FALSE(isSplit(windows)) << node.dump();
        // convert starts with an empty server list, so this shows that a refused split leaves the
        // DNS section untouched too.
        EXPECT_TRUE(windows["dns"]["servers"].empty()) << "no dns-entry server";
    }
    EXPECT_FALSE(isSplit(convert(vless("node.veltrix.app"), Json(), false)));
}

TEST(WindowsExpectedExit, OnlyEverADottedIpv4Address) {
    const auto exitOf = [](const char* body) { return windowsExpectedExit(Json::parse(body)); };
    EXPECT_EQ(exitOf(R"({"config":{"outbounds":[{"tag":"vx-fullvpn","server":"192.0.2.7"}]}})"), "192.0.2.7");
    EXPECT_EQ(exitOf(R"({"config":{"outbounds":[{"tag":"vx-fullvpn","server":"node.example"}]}})"), std::nullopt);
    EXPECT_EQ(exitOf(R"({"config":{"outbounds":[{"tag":"vx-fullvpn","server":"256.1.1.1"}]}})"), std::nullopt);
    // With a WebSocket transport and a host name as server, the exit comes from cdn_entry instead;
    // %s takes the value under test.
    const char* ws = R"({"config":{"outbounds":[{"tag":"vx-fullvpn","server":"e.example","transport":{"type":"ws"}}]},
                        "cdn_entry":{"exit":"%s"}})";
    const auto wsExit = [&](const char* exit) {
        char text[512];
        std::snprintf(text, sizeof text, ws, exit);
        return windowsExpectedExit(Json::parse(text));
    };
    EXPECT_EQ(wsExit("198.51.100.20"), "198.51.100.20");
    EXPECT_EQ(wsExit("198.51.100.256"), std::nullopt);
    EXPECT_EQ(wsExit("exit.example"), std::nullopt);
    // An object in place of the outbounds array gives no address rather than an exception, as does
    // a null body.
    EXPECT_EQ(exitOf(R"({"config":{"outbounds":{}}})"), std::nullopt);
    EXPECT_EQ(windowsExpectedExit(Json()), std::nullopt);
}

}  // namespace
}  // namespace vx
