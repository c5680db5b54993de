/*
 * Guards the rule that the configuration transforms work on their own copies. The first test keeps
 * three documents, runs a table of transforms over them one after another and compares the
 * documents' canonical text with snapshots taken at the start; a transform may throw, and the
 * comparison still follows. The second test does the same around a conversion that has to throw,
 * so that a half-finished conversion cannot show through in the caller's document.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/exceptions/vpn_exceptions_settings.h"
#include "app/exceptions/vpn_exceptions_singbox.h"
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"
#include "app/tunnel_config/full_vpn/fullvpn_runtime_config.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/singbox_stock_migration.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

// Rich enough that every transform has something to change in its own copy.
const char* kHeld = R"({
    "inbounds":[{"type":"tun","tag":"tun-in","mtu":1200,"sniff":true,"inet4_route_exclude_address":["1.2.3.4/32"]}],
    "dns":{"servers":[{"tag":"fake","address":"fakeip"},{"tag":"r","address":"tcp://1.1.1.1","detour":"vx-fullvpn"},
                      {"tag":"ok","address":"rcode://success"}],
           "rules":[{"outbound":"direct","server":"r"},{"domain":["x"],"server":"ok"}],"final":"r",
           "fakeip":{"inet4_range":"198.18.0.0/15"}},
    "outbounds":[{"type":"vless","tag":"vx-fullvpn","server":"1.2.3.4","multiplex":{"enabled":true},
                  "tls":{"enabled":true,"server_name":"node.veltrix.app"}},
                 {"type":"direct","tag":"direct"},{"type":"dns","tag":"dns-out"},{"type":"block","tag":"block"},
                 {"type":"hysteria2","tag":"hy2","detour":"gone"},{"type":"dnstt","tag":"t"},
                 {"type":"selector","tag":"g","outbounds":["t","vx-fullvpn"],"default":"t"}],
    "route":{"rules":[{"protocol":"dns","outbound":"dns-out"},{"ip_version":6,"outbound":"block"},{"outbound":"g"},
                      {"outbound":"hy2"}],"final":"vx-fullvpn"},
    "vx_cdn_entry":{"host":"cdn.veltrix.app","path":"/ws-entry1","server_name":"node.veltrix.app"},
    "vx_vpn_exceptions":{"domains":["Mail.RU"],"windows":["C:/x/y.exe"]}})";

TEST(Transforms, NeverChangeTheirArgument) {
    const Json held = test::parse(kHeld);
    const Json body = Json{{"status", "issued"}, {"config", Json{{"outbounds", held["outbounds"]}}},
                           {"cdn_entry", Json{{"host", "cdn.veltrix.app"}, {"path", "/ws-entry1"}, {"exit", "9.9.9.9"}}}};
    const Json game = Json{{"type", "hysteria2"}, {"tag", "vx-hy2-pool"}, {"server", "g"}};
    // The snapshots are plain strings, so they share nothing with the documents and still hold the
    // old text if a transform reaches into a tree. They have to be taken before the first
    // transform runs.
    const std::string heldText = canonicalJson(held);
    const std::string bodyText = canonicalJson(body);
    const std::string gameText = canonicalJson(game);

    // The lambdas capture by reference, so the entries work on the same three documents. Nothing
    // is reset between them: a change made by one entry is reported again for the entries after
    // it, and the first name in the output is the one to look at.
    const std::pair<const char*, std::function<void()>> transforms[] = {
        {"migrateSingboxToStock113", [&] { migrateSingboxToStock113(held); }},
        {"sanitizeVeltrixSingboxConfig", [&] { sanitizeVeltrixSingboxConfig(held); }},
        {"windowsSingboxConfig", [&] { windowsSingboxConfig(held); }},
        {"buildFullTunnelWithVornPriority",
         [&] {
             // The only hysteria2 outbound in the body detours to the tag "gone", which does not
             // exist. Turning the first outbound into hysteria2 gives this call a node whose
             // references hold, and doing it on a copy keeps the shared body as it was.
             Json hy2Body = body;
             hy2Body["config"]["outbounds"][0]["type"] = "hysteria2";
             const std::string before = canonicalJson(hy2Body);
             FullVpnConfigAdapter(sanitizeVeltrixSingboxConfig).buildFullTunnelWithVornPriority(hy2Body, game, VpnExceptionRules({"a.ru"}));
             // Checked inside the lambda because hy2Body is local to it and the loop below only
             // sees the shared documents.
             EXPECT_EQ(canonicalJson(hy2Body), before);
         }},
        {"windowsCdnHintFor", [&] { windowsCdnHintFor(body, false, std::string("s")); }},
        {"windowsExpectedExit", [&] { windowsExpectedExit(body); }},
        {"appliedExceptionsOf", [&] { appliedExceptionsOf(held); }},
        {"VpnExceptionRules::fromJson", [&] { VpnExceptionRules::fromJson(held["vx_vpn_exceptions"]); }},
        {"VpnExceptionsSettings::fromJson", [&] { VpnExceptionsSettings::fromJson(held); }},
        {"_redact", [&] { FullVpnRuntimeConfig::_redact(held); }},
    };
    for (const auto& [name, run] : transforms) {
        try {
            run();
        } catch (const std::exception& e) {
            // A refusal must leave the argument unchanged just the same.
            SCOPED_TRACE(e.what());
        }
        EXPECT_EQ(canonicalJson(held), heldText) << name;
        EXPECT_EQ(canonicalJson(body), bodyText) << name;
        EXPECT_EQ(canonicalJson(game), gameText) << name;
    }
}

TEST(Transforms, AFailedConversionLeavesTheHeldConfigurationAlone) {
    Json held = test::parse(kHeld);
    held["dns"]["servers"].push_back(Json{{"tag", "bad"}, {"address", "rcode://refused"}});
    // Taken after the push, since adding the server is itself a change to the document.
    const std::string before = canonicalJson(held);
    EXPECT_THROW(windowsSingboxConfig(held), SingboxFormatException);
    EXPECT_EQ(canonicalJson(held), before);
}

}  // namespace
}  // namespace vx
