#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "app/foundation/json/json_access.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(VX_TUNNEL_CONFIG_FIXTURES)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The game outbound as the configuration client picks it out of the issued body.
Json gameOutboundOf(const Json& body) {
    const Json* config = objectAt(body, "config");
    const Json* outbounds = config ? arrayAt(*config, "outbounds") : nullptr;
    if (outbounds) {
        for (const Json& o : *outbounds) {
            if (isTextAt(o, "tag", "vx-hy2-pool")) return o;
        }
    }
    return Json();
}

// The held configuration as the connection side keeps it: built, plus the CDN hint.
Json heldConfigOf(const FullVpnRuntimeConfig& built, const Json& body, bool reserve) {
    Json held = built.config();
    std::optional<std::string> serverName;
    for (const Json& o : held["outbounds"]) {
        const Json* tls = isTextAt(o, "tag", "vx-fullvpn") ? objectAt(o, "tls") : nullptr;
        if (const std::string* name = tls ? stringAt(*tls, "server_name") : nullptr) serverName = *name;
    }
    if (auto hint = windowsCdnHintFor(body, reserve, serverName)) held["vx_cdn_entry"] = *hint;
    return held;
}

class GoldenFixture : public testing::TestWithParam<std::string> {};

TEST_P(GoldenFixture, BuildsTheExpectedConfigurations) {
    const fs::path dir = fs::path(VX_TUNNEL_CONFIG_FIXTURES) / GetParam();
    const Json body = test::readJsonFile(dir / "body.json");
    const Json options = fs::exists(dir / "options.json") ? test::readJsonFile(dir / "options.json") : Json::object();
    const bool reserve = options.value("reserve", false);
    std::optional<VpnExceptionRules> rules;
    if (const Json* stored = memberAt(options, "exceptions")) rules = VpnExceptionRules::fromJson(*stored);

    const std::string bodyBefore = canonicalJson(body);
    const FullVpnConfigAdapter adapter(sanitizeVeltrixSingboxConfig);
    const Json game = gameOutboundOf(body);

    if (fs::exists(dir / "error.txt")) {
        const std::string expected = test::readTextFile(dir / "error.txt");
        try {
            const FullVpnRuntimeConfig built = adapter.buildFullTunnelWithVornPriority(body, game, rules);
            windowsSingboxConfig(heldConfigOf(built, body, reserve));
            ADD_FAILURE() << "expected the failure \"" << expected << "\"";
        } catch (const FullVpnAdapterException& e) {
            EXPECT_EQ(e.message(), expected);
        } catch (const SingboxFormatException& e) {
            EXPECT_EQ(e.message(), expected);
        }
        EXPECT_EQ(canonicalJson(body), bodyBefore);
        return;
    }

    const FullVpnRuntimeConfig built = adapter.buildFullTunnelWithVornPriority(body, game, rules);
    EXPECT_TRUE(test::sameJson(test::readJsonFile(dir / "full_tunnel.json"), built.config())) << "full tunnel";

    const Json held = heldConfigOf(built, body, reserve);
    const std::string heldBefore = canonicalJson(held);
    const Json windows = windowsSingboxConfig(held);
    EXPECT_TRUE(test::sameJson(test::readJsonFile(dir / "windows.json"), windows)) << "windows";

    EXPECT_EQ(canonicalJson(body), bodyBefore);
    EXPECT_EQ(canonicalJson(held), heldBefore);
    EXPECT_EQ(canonicalJson(windowsSingboxConfig(held)), canonicalJson(windows)) << "a second conversion differs";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenFixture, testing::ValuesIn(fixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vx
