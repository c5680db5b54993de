// The subscription configuration model: labels, cache form and the compatibility rewrites.
#include <gtest/gtest.h>

#include "app/tunnel_config/subscription/subscription_config.h"
#include "app/tunnel_config/subscription/subscription_rewrites.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/json/json.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// One fixed moment for the whole file, so that expected times can be written out. The text is a
// valid date, which the unchecked dereference relies on.
const auto kNow = *parseIsoDateTime("2026-03-01T12:00:00Z");

// The tree is shared and read-only. Several tests compare these pointers to tell whether a
// configuration was passed on as it is or rebuilt.
std::shared_ptr<const Json> tree(const char* text) { return std::make_shared<const Json>(Json::parse(text)); }

TEST(SubscriptionConfig, LabelsComeFromThePrimaryOutbound) {
    // Six entries give five labels: a missing tag falls back to the type ("block"), the number 7
    // becomes text, an empty object becomes "?", and "junk" is skipped because it is no object.
    // direct, block and dns are helpers, so the first entry that can be the node is the one tagged
    // 7.
    const auto helpersOnly = SubscriptionConfig::fromSingBox(
        tree(R"({"outbounds":[{"type":"direct","tag":"direct"},{"type":"block"},{"tag":7},{},"junk",{"type":"dns","tag":"dns-out"}]})"),
        "auto", kNow);
    EXPECT_EQ(helpersOnly.node, "7") << "an outbound without type is no helper";
    EXPECT_EQ(helpersOnly.outbounds, (std::vector<std::string>{"direct", "block", "7", "?", "dns-out"}));

    // A selector does not count as a node either, so nothing is left to name and the fallback
    // labels apply.
    const auto none = SubscriptionConfig::fromSingBox(
        tree(R"({"outbounds":[{"type":"direct","tag":"d"},{"type":"selector","tag":"s"}]})"), "auto", kNow);
    EXPECT_EQ(none.node, "auto");
    EXPECT_EQ(none.protocol, "vless");

    // The profile id inside the document wins over the one from the header. The raw hash is taken
    // from rawBody, here "abc", and not from the parsed tree, so it equals the value in the hash
    // test below.
    const auto typed = SubscriptionConfig::fromSingBox(
        tree(R"({"_veltrix_profile_id":"legacy","outbounds":[{"type":"selector","tag":"s"},{"type":"hysteria2","tag":"hy"}]})"),
        "gaming", kNow, {.rawBody = "abc", .serverAnnouncedProfileIdFromHeader = "header"});
    EXPECT_EQ(typed.node, "hy");
    EXPECT_EQ(typed.protocol, "hysteria2");
    EXPECT_EQ(typed.serverProfileId, "legacy");
    EXPECT_EQ(typed.rawHash, "671fa2190541574b");
    EXPECT_EQ(typed.fetchedAt, kNow);

    // Outbounds of the wrong shape are refused, but leaving them out altogether is allowed.
    EXPECT_THROW(SubscriptionConfig::fromSingBox(tree(R"({"outbounds":{}})"), "auto", kNow), SubscriptionFormatError);
    EXPECT_NO_THROW(SubscriptionConfig::fromSingBox(tree("{}"), "auto", kNow));
}

TEST(SubscriptionConfig, Fnv1a64OverUtf16Units) {
    // These are the usual FNV-1a results with the highest bit cleared: the textbook value for an
    // empty text starts with c, here it starts with 4, and "abc" starts with 6 in place of e. A
    // plain 64-bit implementation would fail here.
    EXPECT_EQ(fnv1a64Hex(""), "4bf29ce484222325");
    EXPECT_EQ(fnv1a64Hex("abc"), "671fa2190541574b");
    // A non-ASCII character is one UTF-16 unit, not its two UTF-8 bytes.
    EXPECT_NE(fnv1a64Hex("é"), fnv1a64Hex("\xc3\xa9\xc3"));
    EXPECT_EQ(fnv1a64Hex("é").size(), 16u);
}

TEST(SubscriptionConfig, FullVpnWrappingKeepsTheConfigurationObject) {
    auto config = tree(R"({"outbounds":[{"tag":"a"},{"tag":""},{"type":"direct"},{"tag":"b"}]})");
    const auto wrapped = SubscriptionConfig::forFullVpn(config, std::nullopt, kNow);
    // Compares pointers, so an equal copy would not do.
    EXPECT_EQ(wrapped.raw, config);
    // Only tags that are present and not empty are listed. Unlike fromSingBox, an outbound without
    // a tag gets no label from its type.
    EXPECT_EQ(wrapped.outbounds, (std::vector<std::string>{"a", "b"}));
    // The node, protocol and mode are fixed labels here; the configuration holds no hysteria2
    // outbound.
    EXPECT_EQ(wrapped.node, "fullvpn-1");
    EXPECT_EQ(wrapped.protocol, "hysteria2");
    EXPECT_EQ(wrapped.mode, "fullvpn");
}

TEST(SubscriptionConfig, FullVpnWrappingRefusesOutboundsThatAreNoList) {
    // A row without a list has to throw, while an empty list is a valid result. Null and a missing
    // member both count as no outbounds, and the entry "b" is skipped because it is no object.
    const std::vector<std::pair<const char*, std::optional<std::vector<std::string>>>> cases = {
        {R"({"outbounds":{"tag":"a"}})", std::nullopt},
        {R"({"outbounds":"a"})", std::nullopt},
        {R"({"outbounds":7})", std::nullopt},
        {R"({"outbounds":null})", std::vector<std::string>{}},
        {R"({})", std::vector<std::string>{}},
        {R"({"outbounds":[{"tag":"a"},"b"]})", std::vector<std::string>{"a"}},
    };
    for (const auto& [text, tags] : cases) {
        if (!tags) {
            EXPECT_THROW(SubscriptionConfig::forFullVpn(tree(text), std::nullopt, kNow), SubscriptionFormatError)
                << text;
            // There are no expected tags in this row, so the dereference below must not be
            // reached.
            continue;
        }
        EXPECT_EQ(SubscriptionConfig::forFullVpn(tree(text), std::nullopt, kNow).outbounds, *tags) << text;
    }
}

TEST(SubscriptionConfig, CacheFormRoundTripsInLocalTime) {
    auto config = SubscriptionConfig::fromSingBox(tree(R"({"outbounds":[{"type":"vless","tag":"n"}]})"), "gaming", kNow,
                                                  {.rawBody = "x", .requestedDeviceClass = DeviceClass::lowEnd});
    // The argument is the offset of local time from UTC: 12:00 UTC is stored as 15:00, without any
    // mark of the zone. Reading it back therefore needs the same offset, or fetchedAt shifts by
    // the difference.
    const Json cache = config.toCacheJson(3h);
    EXPECT_EQ(cache["fetched_at"], "2026-03-01T15:00:00.000");
    std::vector<std::string> keys;
    for (const auto& [key, value] : cache.items()) keys.push_back(key);
    // The order of the members is part of the check, and optional fields that were never set do
    // not appear.
    EXPECT_EQ(keys, (std::vector<std::string>{"raw", "node", "protocol", "mode", "fetched_at", "outbounds", "raw_hash",
                                              "requested_device_class"}));
    // The current time is passed an hour later on purpose, so the next check shows that fetchedAt
    // comes from the cache.
    const auto back = SubscriptionConfig::fromCacheJson(cache, kNow + 1h, 3h);
    EXPECT_EQ(back.fetchedAt, kNow);
    EXPECT_EQ(back.requestedDeviceClass, DeviceClass::lowEnd);

    // A cache entry may lack everything but still loads: labels are empty and the time falls back
    // to the one passed in.
    const auto bare = SubscriptionConfig::fromCacheJson(Json{{"raw", Json::object()}}, kNow, 0s);
    EXPECT_EQ(bare.node, "");
    EXPECT_TRUE(bare.outbounds.empty());
    EXPECT_EQ(bare.fetchedAt, kNow);
    // An unknown device class is dropped rather than refused, whereas a wrong shape for raw or
    // outbounds, as below, makes the whole entry fail.
    EXPECT_EQ(SubscriptionConfig::fromCacheJson(Json{{"requested_device_class", "huge"}}, kNow, 0s).requestedDeviceClass,
              std::nullopt);
    EXPECT_THROW(SubscriptionConfig::fromCacheJson(Json{{"raw", Json::array()}}, kNow, 0s), SubscriptionFormatError);
    EXPECT_THROW(SubscriptionConfig::fromCacheJson(Json{{"outbounds", "x"}}, kNow, 0s), SubscriptionFormatError);
}

TEST(SubscriptionConfig, StrippedIsTheSameValueWhenNothingChanges) {
    // The document gives the rewrites nothing to do: the MTU of 1400 is under the 1500 limit, QUIC
    // is already blocked and the only node is the final.
    auto config = SubscriptionConfig::fromSingBox(
        tree(R"({"inbounds":[{"type":"tun","mtu":1400}],"outbounds":[{"type":"vless","tag":"n"}],
                 "route":{"rules":[{"protocol":"quic","outbound":"block"}],"final":"n"}})"),
        "auto", kNow, {.rawBody = "b", .serverAnnouncedProfileIdFromHeader = "p"});
    // The later time must not show up in the result: with nothing rewritten, the tree, the hash
    // and fetchedAt all stay those of the original.
    const auto same = config.stripped(false, kNow + 1h);
    EXPECT_EQ(same.raw, config.raw);
    EXPECT_EQ(same.rawHash, config.rawHash);
    EXPECT_EQ(same.serverProfileId, "p");
    EXPECT_EQ(same.fetchedAt, kNow);

    config.wgIni = "[Interface]";
    // Copied after wgIni is set, so the copy carries the WireGuard text too. The mieru outbound
    // would otherwise be removed, as the rewrite test below shows, so the unchanged pointer proves
    // that the text stops the rewriting.
    auto crashProne = config;
    crashProne.raw = tree(R"({"outbounds":[{"type":"mieru","tag":"m"}]})");
    EXPECT_EQ(crashProne.stripped(true, kNow).raw, crashProne.raw) << "a WireGuard text is never rewritten";
}

TEST(SubscriptionConfig, StrippedRewritesACopyAndLeavesTheInputAlone) {
    const char* text = R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"vless","tag":"n"}],"route":{"default_interface":"eth0","rules":[{"outbound":"n"}]}})";
    auto config = SubscriptionConfig::fromSingBox(tree(text), "auto", kNow, {.rawBody = "b"});
    // Lite mode always has work here, as the tun inbound has no MTU and the route names an
    // interface. The result then gets a new tree and the time passed in.
    const auto lite = config.stripped(true, kNow + 1h);
    EXPECT_EQ(*config.raw, Json::parse(text));
    EXPECT_NE(lite.raw, config.raw);
    // The hash described the body as it was fetched, so a rewritten tree must not carry it.
    EXPECT_EQ(lite.rawHash, std::nullopt);
    EXPECT_EQ(lite.fetchedAt, kNow + 1h);
    EXPECT_EQ(lite.mode, "auto");
    EXPECT_FALSE((*lite.raw)["route"].contains("default_interface"));
    EXPECT_EQ((*lite.raw)["inbounds"][0]["mtu"], 1200);
}

TEST(SubscriptionRewrites, CrashProneOutboundsGoWithEverythingThatLeansOnThem) {
    const Json config = Json::parse(R"({
        "outbounds":[{"type":"mieru","tag":"m1"},{"type":"vless","tag":"x","detour":"m1"},{"type":"vless","tag":"keep"},
                     {"type":"selector","tag":"sel","outbounds":["x","keep","m1"]},{"type":"urltest","tag":"u","outbounds":["m1"]},7],
        "route":{"rules":[{"outbound":"x"},{"outbound":"keep"},"odd"]}})");
    // "m1" goes for its type and "x" because it detours through "m1"; the rule to "x" follows.
    // "sel" keeps its one remaining member, and "u" stays with an empty list. The stray 7 is
    // dropped from the outbounds, but the "odd" rule is kept.
    const auto out = stripCrashProneOutbounds(config);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["outbounds"], Json::parse(R"([{"type":"vless","tag":"keep"},
        {"type":"selector","tag":"sel","outbounds":["keep"]},{"type":"urltest","tag":"u","outbounds":[]}])"));
    EXPECT_EQ((*out)["route"]["rules"], Json::parse(R"([{"outbound":"keep"},"odd"])"));
    // The rewrites return an empty optional when there is nothing to change, which lets the caller
    // keep the tree it has.
    EXPECT_FALSE(stripCrashProneOutbounds(Json::parse(R"({"outbounds":[{"type":"vless","tag":"a"}]})")));
}

TEST(SubscriptionRewrites, TunMtuFollowsLiteMode) {
    const auto mtuAfter = [](const char* inbound, bool lite) -> Json {
        const Json config = Json::parse(std::string(R"({"inbounds":[)") + inbound + "]}");
        const auto out = normaliseTunInbound(config, lite);
        // Falls back to the input when nothing was rewritten, so the rows below only show the
        // resulting inbound. Whether a rewrite took place is checked separately in the last line.
        return out ? (*out)["inbounds"][0] : config["inbounds"][0];
    };
    // In lite mode 1200 is both the default and the upper limit. Otherwise a missing MTU stays
    // missing and only values over 1500 are cut, so 9000 becomes 1500. include_package is removed
    // even when the MTU needs no change.
    EXPECT_EQ(mtuAfter(R"({"type":"tun"})", true), Json::parse(R"({"type":"tun","mtu":1200})"));
    EXPECT_EQ(mtuAfter(R"({"type":"tun"})", false), Json::parse(R"({"type":"tun"})"));
    EXPECT_EQ(mtuAfter(R"({"type":"tun","mtu":9000})", false), Json::parse(R"({"type":"tun","mtu":1500})"));
    EXPECT_EQ(mtuAfter(R"({"type":"tun","mtu":1200.0})", true), Json::parse(R"({"type":"tun","mtu":1200})"));
    EXPECT_EQ(mtuAfter(R"({"type":"tun","mtu":1400,"include_package":["a"]})", false),
              Json::parse(R"({"type":"tun","mtu":1400})"));
    // A smaller MTU than the limit is left alone, even in lite mode.
    EXPECT_FALSE(normaliseTunInbound(Json::parse(R"({"inbounds":[{"type":"tun","mtu":1000}]})"), true));
}

TEST(SubscriptionRewrites, QuicIsBlockedRightAfterThePoolRule) {
    // sing-box takes the first rule that matches. The two block rules therefore have to follow the
    // pool rule, or the pool's own UDP traffic on port 443 would be blocked, and precede the rest,
    // or QUIC would leave through "direct".
    const auto out = blockQuicForCompat(Json::parse(R"({"route":{"rules":[{"outbound":"vx-hy2-pool"},{"outbound":"direct"}]}})"));
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["route"]["rules"], Json::parse(R"([{"outbound":"vx-hy2-pool"},
        {"network":"udp","port":443,"outbound":"block"},{"protocol":"quic","outbound":"block"},{"outbound":"direct"}])"));
    EXPECT_EQ((*blockQuicForCompat(Json::parse(R"({"route":{"rules":[{"outbound":"direct"}]}})")))["route"]["rules"][0]["network"],
              "udp")
        << "at the front without a pool rule";
    // An existing block counts even when 443 is one of several ports, so no second one is added.
    EXPECT_FALSE(blockQuicForCompat(
        Json::parse(R"({"route":{"rules":[{"network":"udp","port":[80,443],"outbound":"block"}]}})")));
    EXPECT_FALSE(blockQuicForCompat(Json::parse(R"({"route":{"rules":"none"}})")));
}

TEST(SubscriptionRewrites, LiteModeRetargetsThePool) {
    const Json config = Json::parse(R"({"outbounds":[{"type":"selector","tag":"Select","outbounds":["Auto","vx-hy2-pool"],"default":"vx-hy2-pool"}],
        "route":{"rules":[{"outbound":"vx-hy2-pool"}],"final":"Select"}})");
    // Only references to the pool move to "Auto": the selector's default here, and the rule's
    // outbound in the next check. The final names "Select" and is left as it is.
    EXPECT_EQ((*forceTcpDefaultForCompat(config))["outbounds"][0]["default"], "Auto");
    EXPECT_EQ((*rewriteHyToAutoForLegacyArm(config))["route"]["rules"][0]["outbound"], "Auto");
    EXPECT_EQ((*rewriteHyToAutoForLegacyArm(config))["route"]["final"], "Select");
}

TEST(SubscriptionRewrites, UnreachableOutboundsArePruned) {
    const Json config = Json::parse(R"({"outbounds":[{"tag":"a","detour":"b"},{"tag":"b"},{"tag":"orphan"},
        {"tag":"ss","type":"shadowsocks"},{"tag":"g","outbounds":["a","ghost"]}],
        "route":{"final":"g"}})");
    // The final "g" leads to "a" and its detour "b", while the member "ghost" has no outbound and
    // is passed over. "ss" is kept for its type although nothing refers to it, so only "orphan"
    // goes.
    const auto out = pruneUnreachableOutbounds(config);
    ASSERT_TRUE(out);
    std::vector<std::string> tags;
    for (const Json& outbound : (*out)["outbounds"]) tags.push_back(outbound["tag"]);
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "ss", "g"}));
    // With a repeated tag a reference does not tell which outbound it means, and without a root
    // everything would count as unreachable. Both cases leave the configuration untouched.
    EXPECT_FALSE(pruneUnreachableOutbounds(Json::parse(R"({"outbounds":[{"tag":"a"},{"tag":"a"}],"route":{"final":"a"}})")))
        << "two outbounds with one tag";
    EXPECT_FALSE(pruneUnreachableOutbounds(Json::parse(R"({"outbounds":[{"tag":"a"},{"tag":"b"}]})"))) << "no roots";
}

TEST(SubscriptionRewrites, TheGamePoolGetsItsGuard) {
    const Json config = Json::parse(R"({"outbounds":[{"type":"urltest","tag":"vx-hy2-pool","outbounds":["h1","h2"]},{"tag":"h1"},{"tag":"h2"}],
        "route":{"rules":[{"outbound":"vx-hy2-pool","port":27015}],"final":"h1"}})");
    const auto out = guardGamePool(config);
    ASSERT_TRUE(out);
    // The guard is placed first and offers the pool, then the pool's own members, so a single
    // server can be selected in its place. The pool stays the default, and existing connections
    // are not cut when the selection changes.
    EXPECT_EQ((*out)["outbounds"][0], Json::parse(R"({"type":"selector","tag":"vx-game-guard","outbounds":["vx-hy2-pool","h1","h2"],
        "default":"vx-hy2-pool","interrupt_exist_connections":false})"));
    // Only the rule that pointed at the pool is moved to the guard, and its port condition stays.
    EXPECT_EQ((*out)["route"]["rules"][0], Json::parse(R"({"outbound":"vx-game-guard","port":27015})"));
    EXPECT_EQ((*out)["route"]["final"], "h1");
    EXPECT_FALSE(guardGamePool(*out)) << "a guard is added once";
}

}  // namespace
}  // namespace vx
