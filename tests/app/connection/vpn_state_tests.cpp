/*
 * Pins two tables of plain state rules without a host or a clock: how copyWith builds a changed
 * VpnState from an old one, and how modes map to stored tokens, fetch parameters and platform
 * modes. Each table test walks its rows and names the current row in the trace, so a failure
 * points at the rule and not just at a line. The copy tests start from two prepared states, one in
 * the middle of an attempt and one holding an error, because those carry the fields that a change
 * can drop.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/state/vpn_mode.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/json/json.h"

namespace vx {
namespace {

// Only the node name matters to these tests, so the configuration body is an empty object and the
// time is the clock's epoch.
SubscriptionConfig configNamed(const std::string& node) {
    return SubscriptionConfig::forFullVpn(std::make_shared<const Json>(Json::object()), node,
                                          std::chrono::system_clock::time_point{});
}

// Fills the fields that depend on the status (the flag and the attempt's place) with non-default
// values, so that losing them and keeping them look different.
VpnState unverifiedConnecting() {
    VpnState s;
    s.connection = ConnectionStatus::connecting;
    s.trafficUnverified = true;
    s.mode = VpnMode::gamingFirst;
    s.node = "de1";
    s.subscription = configNamed("de1");
    s.attemptLocation = "de";
    return s;
}

// Holds a message together with its action, so the cases can tell whether a change touches one of
// them or both.
VpnState withPermissionError() {
    VpnState s;
    s.connection = ConnectionStatus::disconnected;
    s.errorMessage = "old";
    s.errorAction = VpnErrorAction::grantVpnPermission;
    return s;
}

// One call of copyWith: the state before, the change, and then the fields expected afterwards.
// Fields that are not listed here, such as mode, are not compared by this table.
struct CopyCase {
    const char* name;
    VpnState from;
    VpnStateChange change;
    ConnectionStatus connection;
    bool trafficUnverified;
    std::optional<std::string> errorMessage;
    VpnErrorAction errorAction;
    // Defaults to no place, so a row that leaves it out still asserts that the copy has none.
    std::optional<std::string> attemptLocation = std::nullopt;
};

// The rules overlap, so their order decides. With connecting and a true flag, a change to
// connected alone gives false, while connected plus a given true gives true: the reset comes first
// and the given value is laid over it. clearError beats even a message and an action passed in the
// same change.
TEST(VpnStateCopyWith, FollowsItsRulesInOrder) {
    const std::vector<CopyCase> cases = {
        {"a new status drops the unverified flag and the attempt's place", unverifiedConnecting(),
         {.connection = ConnectionStatus::connected}, ConnectionStatus::connected, false, std::nullopt,
         VpnErrorAction::none},
        {"the same status keeps them", unverifiedConnecting(), {.connection = ConnectionStatus::connecting},
         ConnectionStatus::connecting, true, std::nullopt, VpnErrorAction::none, "de"},
        {"another field alone keeps them", unverifiedConnecting(), {.mode = VpnMode::off}, ConnectionStatus::connecting,
         true, std::nullopt, VpnErrorAction::none, "de"},
        {"a given place and flag replace them", unverifiedConnecting(),
         {.trafficUnverified = false, .attemptLocation = "fi"}, ConnectionStatus::connecting, false, std::nullopt,
         VpnErrorAction::none, "fi"},
        {"a given flag wins over a new status", unverifiedConnecting(),
         {.connection = ConnectionStatus::connected, .trafficUnverified = true}, ConnectionStatus::connected, true,
         std::nullopt, VpnErrorAction::none},
        {"a new message without an action drops the old action", withPermissionError(), {.errorMessage = "new"},
         ConnectionStatus::disconnected, false, "new", VpnErrorAction::none},
        {"a new action alone keeps the old message", withPermissionError(),
         {.errorAction = VpnErrorAction::openVpnSettings}, ConnectionStatus::disconnected, false, "old",
         VpnErrorAction::openVpnSettings},
        {"clearError wins over a new message", withPermissionError(),
         {.errorMessage = "new", .errorAction = VpnErrorAction::openVpnSettings, .clearError = true},
         ConnectionStatus::disconnected, false, std::nullopt, VpnErrorAction::none},
        {"nothing given keeps the error", withPermissionError(), {}, ConnectionStatus::disconnected, false, "old",
         VpnErrorAction::grantVpnPermission},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VpnState copied = c.from.copyWith(c.change);
        EXPECT_EQ(copied.connection, c.connection);
        EXPECT_EQ(copied.trafficUnverified, c.trafficUnverified);
        EXPECT_EQ(copied.errorMessage, c.errorMessage);
        EXPECT_EQ(copied.errorAction, c.errorAction);
        EXPECT_EQ(copied.attemptLocation, c.attemptLocation);
    }
}

// A change cannot tell "set to nothing" from "not given" for the subscription: nullopt means the
// latter, so the old configuration stays.
TEST(VpnStateCopyWith, NeverClearsTheConfigurationAndLeavesTheOriginalAlone) {
    const VpnState from = unverifiedConnecting();
    // The node moves to fr2 while the subscription still names de1, which shows that copyWith does
    // not keep the two in step; a caller that wants both changed passes both.
    const VpnState copied = from.copyWith({.node = "fr2", .subscription = std::nullopt});
    ASSERT_TRUE(copied.subscription.has_value());
    EXPECT_EQ(copied.subscription->node, "de1");
    EXPECT_EQ(copied.node, "fr2");
    EXPECT_EQ(from.node, "de1");

    const VpnState replaced = from.copyWith({.subscription = configNamed("fr2")});
    EXPECT_EQ(replaced.subscription->node, "fr2");

    // The starting state has no error and no subscription, and its node is an empty string, not an
    // absent value.
    const VpnState& initial = VpnState::initial();
    EXPECT_EQ(initial.connection, ConnectionStatus::disconnected);
    EXPECT_EQ(initial.mode, VpnMode::off);
    EXPECT_FALSE(initial.errorMessage || initial.subscription);
    EXPECT_EQ(initial.node, "");
}

// Each mode has separate names for separate uses, and they differ: auto_ is stored as "auto" but
// fetched as "vorn", and every mode here except off runs on the platform as gamingFirst. Only the
// stored token has to read back as the same mode.
TEST(VpnModeTables, TokensParametersPlatformModesAndTexts) {
    struct Row {
        VpnMode mode;
        const char* token;
        const char* fetchParam;
        VpnMode platform;
        const char* text;
    };
    const std::vector<Row> rows = {
        {VpnMode::off, "off", "off", VpnMode::off, "VpnMode.off"},
        {VpnMode::auto_, "auto", "vorn", VpnMode::gamingFirst, "VpnMode.auto"},
        {VpnMode::gamingFirst, "gaming", "gaming", VpnMode::gamingFirst, "VpnMode.gamingFirst"},
        {VpnMode::vorn, "vorn", "vorn", VpnMode::gamingFirst, "VpnMode.vorn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(token(row.mode), row.token);
        EXPECT_EQ(subscriptionFetchParam(row.mode), row.fetchParam);
        EXPECT_EQ(platformVpnMode(row.mode), row.platform);
        EXPECT_EQ(toString(row.mode), row.text);
        EXPECT_EQ(vpnModeFromToken(row.token), row.mode) << "a token reads back as its mode";
    }
}

// Reading a token is an exact match. The enumerator name "gamingFirst" (its token is "gaming"),
// capitals, a leading space and the toString form all fall back to off, just as a missing or empty
// text does.
TEST(VpnModeTables, StoredTextsThatNameNoModeReadAsOff) {
    const std::vector<std::optional<std::string_view>> texts = {std::nullopt, "", "gamingFirst", "GAMING", " vorn",
                                                                "VpnMode.vorn"};
    for (const auto& text : texts) {
        EXPECT_EQ(vpnModeFromToken(text), VpnMode::off) << (text ? *text : "<none>");
    }
    // toString puts the type name in front, while statusName gives the bare word; the two texts
    // are not interchangeable.
    EXPECT_EQ(toString(ConnectionStatus::reconnecting), "ConnectionStatus.reconnecting");
    EXPECT_EQ(statusName(ConnectionStatus::connected), "connected");
    EXPECT_EQ(toString(VpnErrorAction::openVpnSettings), "VpnErrorAction.openVpnSettings");
}

}  // namespace
}  // namespace vx
