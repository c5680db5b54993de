/*
 * Times the whole path from an issued tunnel body to serialized JSON, once with no exception rules
 * and once with 11,000 exception entries. Both benchmarks make their adapter before the timed loop
 * and run pipeline once an iteration, so building the rules, the tunnel config, the Windows form
 * and the text is all measured. DoNotOptimize keeps the compiler from dropping a result that
 * nothing reads.
 */
#include <benchmark/benchmark.h>

#include "app/exceptions/vpn_exceptions_model.h"
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "app/foundation/json/json_canonical.h"

namespace vx {
namespace {

// Parsed on the first call and kept, so later iterations measure no parsing of the input.
const Json& typicalBody() {
    static const Json body = Json::parse(R"({
        "status":"issued","node_id":"fi-hel-1","location_id":"fi-hel",
        "config":{"outbounds":[
            {"type":"hysteria2","tag":"vx-fullvpn","server":"203.0.113.10","server_port":8443,"password":"p",
             "tls":{"enabled":true,"server_name":"fi1.veltrix.app"}},
            {"type":"hysteria2","tag":"vx-hy2-pool","server":"game-fi.veltrix.app","server_port":9443,"password":"g",
             "tls":{"enabled":true,"server_name":"game-fi.veltrix.app"}}]},
        "cdn_entry":{"host":"cdn-fi.veltrix.app","path":"/ws-abcd1234","exit":"203.0.113.20"}})");
    return body;
}

VpnExceptionsSettings longLists() {
    VpnExceptionsSettings settings;
    settings.initializedCatalogVersion = 1;
    for (int i = 0; i < 10000; ++i) {
        // The index keeps the names distinct while the endings repeat over 97 values: i = 100
        // gives site100.shop3.ru.
        settings.sites.push_back({"site" + std::to_string(i) + ".shop" + std::to_string(i % 97) + ".ru", true});
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        settings.apps.push_back({"C:\\Games\\App " + n + "\\app" + n + ".exe", "app" + n, true});
    }
    return settings;
}

// Issued body and settings to the JSON text the core receives.
std::string pipeline(const FullVpnConfigAdapter& adapter, const Json& body, const VpnExceptionsSettings* settings) {
    std::optional<VpnExceptionRules> rules;
    if (settings) rules = buildExceptionRules(*settings, std::nullopt, VpnExceptionsPlatform::windows, {});
    // The second outbound is taken by position, so a body passed here needs at least two.
    const FullVpnRuntimeConfig built = adapter.buildFullTunnelWithVornPriority(body, body["config"]["outbounds"][1], rules);
    Json held = built.config();
    // With no hint the key is left out, not set to null.
    if (auto hint = windowsCdnHintFor(body, false, std::string("fi1.veltrix.app"))) held["vx_cdn_entry"] = *hint;
    return canonicalJson(windowsSingboxConfig(held));
}

void BM_TunnelConfigTypical(benchmark::State& state) {
    const FullVpnConfigAdapter adapter(sanitizeVeltrixSingboxConfig);
    for (auto _ : state) benchmark::DoNotOptimize(pipeline(adapter, typicalBody(), nullptr));
}
BENCHMARK(BM_TunnelConfigTypical)->Unit(benchmark::kMicrosecond);

void BM_TunnelConfigLongExceptionLists(benchmark::State& state) {
    const FullVpnConfigAdapter adapter(sanitizeVeltrixSingboxConfig);
    // Filled outside the loop: the time covers turning the lists into rules, not making them.
    const VpnExceptionsSettings settings = longLists();
    for (auto _ : state) benchmark::DoNotOptimize(pipeline(adapter, typicalBody(), &settings));
}
BENCHMARK(BM_TunnelConfigLongExceptionLists)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx
