/*
 * Pins how a rule set is written into a sing-box configuration for Windows and read back from one.
 * Hosts that must stay in the tunnel get rules ahead of the wider exception that covers them,
 * since sing-box takes the first rule that matches. Domains change both name resolution and
 * routing, programs only routing, and Android packages change nothing here. An unsuitable value or
 * configuration raises an exception. The last test follows domains from the catalog, from stored
 * settings and from typed input through the adapter to the finished Windows configuration.
 */
#include <gtest/gtest.h>

#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "app/exceptions/vpn_exceptions_singbox.h"
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

// A converted configuration with a fake-IP server, as Windows conversion leaves it.
Json converted() {
    return test::parse(R"({
        "dns":{"servers":[{"tag":"fake","type":"fakeip"},{"tag":"dns-local","type":"udp","server":"8.8.8.8"}],
               "rules":[{"query_type":["A"],"server":"fake"}],"final":"dns-local"},
        "outbounds":[{"type":"hysteria2","tag":"vx-fullvpn"}],
        "route":{"rules":[{"action":"sniff"}]}})");
}

Json rulesJson(const VpnExceptionRules& rules) { return rules.toJson(); }

// Takes the configuration by value, so a caller can reuse its own. An empty result means that
// nothing was refused.
std::string failureOf(Json config, const Json& value) {
    try {
        applyWindowsExceptions(config, value, "77.88.8.8");
    } catch (const SingboxFormatException& e) {
        return e.message();
    }
    return "";
}

TEST(WindowsExceptions, DomainsAndProgramsBecomeRulesAfterEverythingElse) {
    Json config = converted();
    // The last argument is the address of the resolver for excepted domains; it becomes the server
    // tagged dns-exc.
    applyWindowsExceptions(config, rulesJson(VpnExceptionRules({"mail.ru"}, {}, {"C:\\A (1)\\b.exe"})), "77.88.8.8");
    // New DNS rules go in front, because the existing rule for A queries would otherwise catch
    // excepted names and send them to the fake-IP server. For the four kept hosts, A and AAAA
    // queries go to the fake-IP server and other types to the final server. New route rules go
    // behind the existing ones, kept hosts before the mail.ru suffix. The direct outbound is added
    // because the configuration has none.
    EXPECT_TRUE(test::sameJson(test::parse(R"({
        "dns":{"servers":[{"tag":"fake","type":"fakeip"},{"tag":"dns-local","type":"udp","server":"8.8.8.8"},
                          {"tag":"dns-exc","type":"udp","server":"77.88.8.8"}],
               "rules":[{"domain":["top-fwz1.mail.ru","ad.mail.ru","rs.mail.ru","r3.mail.ru"],"query_type":["A","AAAA"],"server":"fake"},
                        {"domain":["top-fwz1.mail.ru","ad.mail.ru","rs.mail.ru","r3.mail.ru"],"server":"dns-local"},
                        {"domain_suffix":["mail.ru"],"server":"dns-exc"},
                        {"query_type":["A"],"server":"fake"}],
               "final":"dns-local"},
        "outbounds":[{"type":"hysteria2","tag":"vx-fullvpn"},{"type":"direct","tag":"direct"}],
        "route":{"rules":[{"action":"sniff"},
                          {"domain":["top-fwz1.mail.ru","ad.mail.ru","rs.mail.ru","r3.mail.ru"],"outbound":"vx-fullvpn"},
                          {"domain_suffix":["mail.ru"],"outbound":"direct"},
                          {"process_path_regex":["(?i)^C:\\\\A \\(1\\)\\\\b\\.exe$"],"outbound":"direct"}]}})"), config));
}

TEST(WindowsExceptions, KeepRulesDependOnFakeIpAndFinal) {
    Json noFakeIp = converted();
    // Without the fake-IP server the kept hosts get one DNS rule instead of two, the one that
    // points to the final server: 1 + 1 + 1 = 3.
    noFakeIp["dns"]["servers"].erase(0);
    applyWindowsExceptions(noFakeIp, rulesJson(VpnExceptionRules({"mail.ru"})), "77.88.8.8");
    EXPECT_EQ(noFakeIp["dns"]["rules"].size(), 3u) << "keep rule, exception rule, the existing rule";

    Json noFinal = converted();
    // Without a final server neither DNS rule for the kept hosts is written, even though the
    // fake-IP server is still there, so the exception rule comes first.
    noFinal["dns"].erase("final");
    applyWindowsExceptions(noFinal, rulesJson(VpnExceptionRules({"mail.ru"})), "77.88.8.8");
    EXPECT_EQ(canonicalJson(noFinal["dns"]["rules"][0]), R"({"domain_suffix":["mail.ru"],"server":"dns-exc"})");
    EXPECT_EQ(noFinal["route"]["rules"][1]["outbound"], "vx-fullvpn") << "the keep-in-tunnel route rule is still written";

    Json uncovered = converted();
    // No kept host lies under example.com, so each list gains just the one suffix rule and grows
    // from 1 to 2.
    applyWindowsExceptions(uncovered, rulesJson(VpnExceptionRules({"example.com"})), "77.88.8.8");
    EXPECT_EQ(uncovered["route"]["rules"].size(), 2u);
    EXPECT_EQ(uncovered["dns"]["rules"].size(), 2u);
}

TEST(WindowsExceptions, WhatChangesNothing) {
    const std::string before = canonicalJson(converted());
    Json none = converted();
    // A null value means that there are no exceptions.
    applyWindowsExceptions(none, Json(), "77.88.8.8");
    EXPECT_EQ(canonicalJson(none), before);
    Json packagesOnly = converted();
    // Packages have no meaning on Windows, so not even the direct outbound is added.
    applyWindowsExceptions(packagesOnly, rulesJson(VpnExceptionRules({}, {"com.example.app"})), "77.88.8.8");
    EXPECT_EQ(canonicalJson(packagesOnly), before);

    Json programsOnly = converted();
    applyWindowsExceptions(programsOnly, rulesJson(VpnExceptionRules({}, {}, {"C:\\a\\b.exe"})), "77.88.8.8");
    // A program exception needs no resolver of its own; it shows up only in the route rules.
    EXPECT_EQ(canonicalJson(programsOnly["dns"]), canonicalJson(converted()["dns"]));

    Json ownDirect = converted();
    // An outbound that already has the direct type and tag is reused, so the count stays at 2
    // instead of growing to 3.
    ownDirect["outbounds"].push_back(Json{{"type", "direct"}, {"tag", "direct"}});
    applyWindowsExceptions(ownDirect, rulesJson(VpnExceptionRules({"example.com"})), "77.88.8.8");
    EXPECT_EQ(ownDirect["outbounds"].size(), 2u);
}

TEST(WindowsExceptions, RefusalsComeBeforeAnyWrite) {
    Json taken = converted();
    // The exception rules refer to the tag "direct". If a proxy held that tag, excepted traffic
    // would go to the proxy.
    taken["outbounds"].push_back(Json{{"type", "socks"}, {"tag", "direct"}});
    EXPECT_EQ(failureOf(taken, rulesJson(VpnExceptionRules({"example.com"}))), "The direct tag is taken");
    Json twice = converted();
    // With two outbounds of the same tag the reference would be ambiguous, so this is refused even
    // though both have the right type.
    twice["outbounds"].push_back(Json{{"type", "direct"}, {"tag", "direct"}});
    twice["outbounds"].push_back(Json{{"type", "direct"}, {"tag", "direct"}});
    EXPECT_NE(failureOf(twice, rulesJson(VpnExceptionRules({"example.com"}))), "");
    // Null is accepted as no exceptions, but any other value that is not an object is an error.
    EXPECT_EQ(failureOf(converted(), Json::array()), "Bad VPN exceptions");
    EXPECT_EQ(failureOf(converted(), test::parse(R"({"domains":["veltrix.app"]})")), "Refused VPN exception site");
    // The whole set is checked, including packages that would produce no rule on Windows.
    EXPECT_EQ(failureOf(converted(), test::parse(R"({"android":["com.android.chrome"]})")), "Refused VPN exception app");
    EXPECT_EQ(failureOf(converted(), test::parse(R"({"windows":["C:\\Windows\\x.exe"]})")), "Refused VPN exception program");
    Json badRoute = converted();
    badRoute["route"]["rules"] = "x";
    EXPECT_NE(failureOf(badRoute, rulesJson(VpnExceptionRules({"example.com"}))), "");
}

TEST(AppliedExceptions, ReadsTheCarriedRulesOrInfersThem) {
    // A carried set with three empty lists counts as no exceptions.
    EXPECT_EQ(appliedExceptionsOf(test::parse(R"({"vx_vpn_exceptions":{"domains":[],"android":[],"windows":[]}})")), std::nullopt);
    EXPECT_EQ(appliedExceptionsOf(test::parse(R"({"vx_vpn_exceptions":{"domains":["a.ru"]}})"))->domains(),
              std::vector<std::string>{"a.ru"});
    // Without a carried set, the rules are inferred from what the configuration does. The second
    // route rule also has a network condition, so it does not count as a plain exception. The
    // number 3 and the inbound that is plain text are skipped.
    const auto inferred = appliedExceptionsOf(test::parse(R"({
        "route":{"rules":[{"domain_suffix":["b.ru",3],"outbound":"direct"},{"domain_suffix":["c.ru"],"network":"tcp","outbound":"direct"}]},
        "inbounds":[{"type":"tun","exclude_package":["com.example.app"]},"odd"]})"));
    ASSERT_TRUE(inferred);
    EXPECT_EQ(inferred->domains(), std::vector<std::string>{"b.ru"});
    EXPECT_EQ(inferred->androidPackages(), std::vector<std::string>{"com.example.app"});
    EXPECT_EQ(appliedExceptionsOf(test::parse(R"({"route":[]})")), std::nullopt);
}

// A capitalised or Cyrillic domain reaches the core normalised from every source that checks what
// it takes in; a stored rule set is refused as stored.
TEST(ExceptionDomainsFromEverySource, ConvertForTheCore) {
    // The smallest issued answer that the adapter accepts here: one outbound that carries the
    // tunnel's tag.
    const Json body = test::parse(R"({"status":"issued","config":{"outbounds":[
        {"type":"vless","tag":"vx-fullvpn","server":"192.0.2.44","uuid":"u","tls":{"enabled":true,"server_name":"s.example"}}]}})");
    const FullVpnConfigAdapter adapter(sanitizeVeltrixSingboxConfig);

    VpnExceptionsCatalog catalog;
    catalog.services = {{"mail", "Почта Mail", {}, {"Mail.RU"}, {}, "", "", ""}};
    const auto fromCatalog =
        buildExceptionRules(initializeDefaults({}, true, catalog), std::nullopt, VpnExceptionsPlatform::windows, catalog);

    // Neither the master switch nor the site's own switch is stored; both then count as on, so the
    // site takes part. Its Cyrillic capitals are normalised while the rules are built.
    const auto stored = VpnExceptionsSettings::decode(R"({"init":1,"sites":[{"d":"Пример.РФ"}]})");
    const auto fromStoredSite = buildExceptionRules(stored, std::nullopt, VpnExceptionsPlatform::windows, {});
    // Reading a rule set directly does not normalise, so the capitals and Cyrillic letters stay as
    // they are.
    const auto fromStoredRecord = VpnExceptionRules::fromJson(test::parse(R"({"domains":["ШОП.Example.COM"]})"));

    VpnExceptionsSettings typed = initializeDefaults({}, true, {});
    // The check strips the blanks, scheme and path and returns the host in its xn-- form. Reading
    // the domain without a test relies on this input being accepted.
    typed.sites = {{*checkExceptionDomain(" https://Магазин.РФ/каталог ").domain, true}};
    const auto fromUser = buildExceptionRules(typed, std::nullopt, VpnExceptionsPlatform::windows, {});

    const std::pair<std::optional<VpnExceptionRules>, std::string> sources[] = {
        {fromCatalog, "mail.ru"},
        {fromStoredSite, "xn--e1afmkfd.xn--p1ai"},
        {fromUser, "xn--80aairftm.xn--p1ai"},
    };
    for (const auto& [rules, domain] : sources) {
        ASSERT_TRUE(rules) << domain;
        // The adapter's configuration carries the rules along, and the Windows conversion turns
        // them into routing entries.
        const Json held = adapter.buildFullTunnelWithVornPriority(body, Json(), rules).config();
        const Json windows = windowsSingboxConfig(held);
        // None of the sources has programs, so the suffix rule is the last one; for mail.ru the
        // rule for kept hosts stands before it.
        const Json& lastRule = windows["route"]["rules"].back();
        EXPECT_EQ(canonicalJson(lastRule), canonicalJson(Json{{"domain_suffix", Json::array({domain})}, {"outbound", "direct"}}));
    }
    ASSERT_TRUE(fromStoredRecord);
    EXPECT_EQ(fromStoredRecord->domains(), std::vector<std::string>{"ШОП.Example.COM"});
    // Both steps are inside the block, so it does not matter which of them refuses, only that the
    // reason is in the text.
    try {
        windowsSingboxConfig(adapter.buildFullTunnelWithVornPriority(body, Json(), fromStoredRecord).config());
        ADD_FAILURE() << "a stored domain out of normal form reached the core";
    } catch (const std::exception& refused) {
        EXPECT_NE(std::string(refused.what()).find("Refused VPN exception site"), std::string::npos) << refused.what();
    }
}

}  // namespace
}  // namespace vx
