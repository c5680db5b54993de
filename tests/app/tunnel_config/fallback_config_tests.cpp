#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/async/state_error.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/tunnel_config/subscription/fallback_config.h"
#include "app/tunnel_config/subscription/packaged_credentials.h"

namespace vx::test {
namespace {

const std::string kAssets = VX_PACKAGED_ASSETS;

std::string stateFailure(FallbackConfig& fallback, std::string mode) {
    try {
        syncWait(fallback.load(std::move(mode)));
    } catch (const StateError& error) {
        return error.what();
    }
    return "no StateError";
}

TEST(PackagedCredentials, AnythingThatLooksLikeASecretIsFound) {
    struct Row {
        std::string name;
        std::string text;
        std::vector<std::string> findings;
    };
    const std::vector<Row> rows = {
        {"placeholders only", R"({"outbounds":[{"uuid":"<PANEL_USER_UUID>","password":"<PANEL_OBFS_PASSWORD>"}]})", {}},
        {"an empty password", R"({"outbounds":[{"password":""}]})", {}},
        {"a password", R"({"outbounds":[{"type":"trojan","password":"hunter2"}]})",
         {"/outbounds/0/password: a password or key"}},
        {"a UUID credential", R"({"outbounds":[{"uuid":"1b671a64-40d5-491e-99b0-da01ff1f3341"}]})",
         {"/outbounds/0/uuid: a UUID"}},
        {"a UUID under any key", R"({"route":{"rules":[{"note":"id 1B671A64-40D5-491E-99B0-DA01FF1F3341"}]}})",
         {"/route/rules/0/note: a UUID"}},
        {"a PEM private key", R"({"tls":{"certificate":"-----BEGIN EC PRIVATE KEY-----\nMHc\n"}})",
         {"/tls/certificate: a private key"}},
        {"a WireGuard key", R"({"endpoints":[{"type":"wireguard","private_key":"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="}]})",
         {"/endpoints/0/private_key: a password or key"}},
        {"an obfuscation password", R"({"outbounds":[{"obfs":{"type":"salamander","Password":"s3cret"}}]})",
         {"/outbounds/0/obfs/Password: a password or key"}},
        {"no JSON", "not json", {"the file is no JSON object"}},
        {"a list", "[]", {"the file is no JSON object"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(packagedCredentialFindings(row.text), row.findings) << row.name;
    }
}

TEST(FallbackConfig, ThePackagedAssetCarriesNoCredentialAndIsRefusedForItsPlaceholders) {
    const std::string text = packagedAssetsIn(kAssets)(FallbackConfig::kAssetPath);
    EXPECT_TRUE(packagedCredentialFindings(text).empty());

    // Structurally a configuration the path could start...
    Json parsed = Json::parse(text);
    parsed.erase("_meta");
    const auto labels = SubscriptionConfig::fromSingBox(std::make_shared<const Json>(parsed), "vorn",
                                                        VirtualClock::defaultStart());
    EXPECT_EQ(labels.node, "hy2-fallback");
    EXPECT_EQ(labels.protocol, "hysteria2");
    // ...whose servers exist nowhere, and which the path never starts.
    EXPECT_NE(text.find("\"server\": \"fallback.invalid\""), std::string::npos);
    FallbackConfig fallback(packagedAssetsIn(kAssets), std::make_shared<VirtualClock>());
    EXPECT_EQ(stateFailure(fallback, "vorn"),
              "Bundled fallback config still contains the placeholder <PANEL_OBFS_PASSWORD>. Rebuild the asset from "
              "the live /api/vpn/smart/singbox-sub endpoint after rotating the relevant panel secret (see "
              "docs/security/CAPTURED_SUBS_CLEANUP.md).");
}

TEST(FallbackConfig, LoadsOnceAndAnswersUnderTheModeAskedNow) {
    std::string asset = R"({"_meta":{"v":1},"outbounds":[{"type":"vless","tag":"fb","uuid":"<PANEL_USER_UUID>"}]})";
    int reads = 0;
    FallbackConfig fallback(
        [&](std::string_view path) {
            EXPECT_EQ(path, "assets/singbox_fallback.json");
            ++reads;
            return asset;
        },
        std::make_shared<VirtualClock>());
    EXPECT_NE(stateFailure(fallback, "vorn").find("the placeholder <PANEL_USER_UUID>."), std::string::npos);

    asset = R"({"_meta":{"v":1},"outbounds":[{"type":"vless","tag":"fb"}]})";  // corrected: read again
    const SubscriptionConfig first = syncWait(fallback.load("vorn"));
    EXPECT_EQ(first.mode, "vorn");
    EXPECT_EQ(first.node, "fb");
    EXPECT_FALSE(first.raw->contains("_meta"));
    const SubscriptionConfig second = syncWait(fallback.load("gaming"));
    EXPECT_EQ(second.mode, "gaming") << "not the first caller's label";
    EXPECT_EQ(second.raw, first.raw);
    EXPECT_EQ(reads, 2);
}

TEST(FallbackConfig, AnAssetThatIsNoObjectOrNoJsonOrMissingFails) {
    struct Row {
        std::string name;
        std::string asset;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"a list", "[1,2]", "Bundled fallback is not a JSON object."},
        {"cut short", "{\"outbounds\":", "Bundled fallback is not a JSON object."},
        {"nested too deep", "{\"outbounds\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
         "Bundled fallback is not a JSON object."},
        {"the SSH placeholder", R"({"key":"<SSH_PRIVATE_KEY>"})", "the placeholder <SSH_PRIVATE_KEY>."},
    };
    for (const Row& row : rows) {
        FallbackConfig fallback([&](std::string_view) { return row.asset; }, std::make_shared<VirtualClock>());
        EXPECT_NE(stateFailure(fallback, "vorn").find(row.failure), std::string::npos) << row.name;
    }
    FallbackConfig missing(packagedAssetsIn("/nonexistent"), std::make_shared<VirtualClock>());
    EXPECT_THROW(syncWait(missing.load("vorn")), std::runtime_error);
}

}  // namespace
}  // namespace vx::test
