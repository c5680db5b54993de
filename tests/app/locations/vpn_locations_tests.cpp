// The locations catalog, the account's choice and the connect target they resolve to.
#include <gtest/gtest.h>

#include "app/foundation/json/json.h"
#include "app/locations/location_state.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using TimePoint = VpnLocationCatalog::TimePoint;

// A fixed instant from which the cases measure a catalog's age, so the limits can be tested to the
// microsecond.
const TimePoint kNow = TimePoint(std::chrono::seconds(1'800'000'000));

// The city stays empty, so a title made from such a location is the country name alone.
VpnLocation location(std::string id, bool available, bool isDefault, std::string country = "DE") {
    return VpnLocation{.locationId = std::move(id), .country = std::move(country), .city = "", .available = available,
                       .isDefault = isDefault};
}

// Covers the four combinations of available and default: a is both, b only available, c neither, d
// only default. With two defaults, the tests can also show that the first one in the list is
// taken.
VpnLocationCatalog catalog(TimePoint fetchedAt = kNow) {
    return VpnLocationCatalog{.locations = {location("a", true, true), location("b", true, false),
                                            location("c", false, false), location("d", false, true)},
                              .fetchedAt = fetchedAt};
}

TEST(VpnLocations, TargetsResolveAgainstAUsableCatalogOnly) {
    struct Case {
        std::optional<VpnLocationCatalog> catalog;
        std::optional<std::string> chosen;
        LocationTarget target;
    };
    // A usable catalog can overrule a choice: the unknown "zz" is unavailable while the catalog is
    // 24 h old at most. One microsecond older and the catalog proves nothing, so "zz" stays the
    // chosen target. A missing or empty catalog and one dated after kNow are treated the same way.
    const std::vector<Case> cases = {
        {catalog(), std::nullopt, {LocationTargetKind::defaultRoute, std::nullopt}},
        {catalog(), "b", {LocationTargetKind::chosen, "b"}},
        {catalog(), "c", {LocationTargetKind::unavailable, "c"}},
        {catalog(), "d", {LocationTargetKind::defaultRoute, std::nullopt}},  // unavailable but the default
        {catalog(), "zz", {LocationTargetKind::unavailable, "zz"}},
        {catalog(kNow - 24h), "zz", {LocationTargetKind::unavailable, "zz"}},  // exactly 24 h still counts
        {catalog(kNow - 24h - 1us), "zz", {LocationTargetKind::chosen, "zz"}},
        {catalog(kNow + 1h), "zz", {LocationTargetKind::chosen, "zz"}},  // fetched "in the future": stale
        {std::nullopt, "c", {LocationTargetKind::chosen, "c"}},
        {VpnLocationCatalog{.locations = {}, .fetchedAt = kNow}, "c", {LocationTargetKind::chosen, "c"}},
    };
    for (const Case& c : cases) {
        // The choice and the signed-in account are both 42, so a difference between accounts
        // cannot decide any of these cases.
        const LocationTarget target =
            resolveLocationTarget(c.catalog, {.account = "42", .location = c.chosen}, std::string("42"), kNow);
        EXPECT_EQ(target, c.target) << c.chosen.value_or("<default>") << " " << targetKindText(target.kind);
    }
}

TEST(VpnLocations, AnswersAndStoredRecordsReadStrictly) {
    // Of four entries two survive: the one without a location_id and the bare string are skipped
    // without failing the whole answer. The number 1 for available counts as false, just as the
    // string "true" does for default.
    const Json answer = Json::parse(
        R"({"status":"ok","locations":[{"location_id":"de-fra","country":"de","city":"Frankfurt","available":true,"default":"true"},
            {"country":"FI"},"junk",{"location_id":"xx","country":"XX","available":1}]})");
    const std::optional<VpnLocationCatalog> read = VpnLocationCatalog::fromResponse(answer, kNow);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->locations.size(), 2u);
    EXPECT_EQ(read->locations[0].country, "DE");
    EXPECT_EQ(read->locations[0].title(), "Германия · Frankfurt");
    EXPECT_EQ(read->locations[0].flag(), "🇩🇪");
    EXPECT_FALSE(read->locations[0].isDefault);  // only the JSON value true counts
    EXPECT_EQ(read->locations[1].title(), "XX");
    // A code of two letters becomes a flag even when no country name is known for it; three
    // letters or none give the globe.
    EXPECT_EQ(read->locations[1].flag(), "🇽🇽");
    EXPECT_FALSE(read->locations[1].available);
    EXPECT_EQ(location("u", true, false, "USA").flag(), "🌐");
    EXPECT_EQ(location("u", true, false, "").flag(), "🌐");
    // Unlike a bad entry, a status other than ok or a locations value that is not an array rejects
    // the whole answer.
    EXPECT_FALSE(VpnLocationCatalog::fromResponse(Json::parse(R"({"status":"error","locations":[]})"), kNow));
    EXPECT_FALSE(VpnLocationCatalog::fromResponse(Json::parse(R"({"status":"ok","locations":{}})"), kNow));

    EXPECT_EQ(VpnLocationCatalog::decode(read->encode()), read);
    // A stored record needs a fetched_at in text form and an array of locations; with either one
    // missing or of the wrong type, nothing is restored.
    for (const char* bad : {"", "not json", "[]", R"({"locations":[]})", R"({"fetched_at":5})",
                            R"({"fetched_at":"2026-01-01T00:00:00Z","locations":{}})"}) {
        EXPECT_FALSE(VpnLocationCatalog::decode(std::string(bad))) << bad;
    }
}

TEST(VpnLocations, ChoicesBelongToTheirAccount) {
    const std::string stored = LocationChoice{.account = "42", .location = "fi-hel"}.encode();
    EXPECT_EQ(stored, R"({"account":"42","location":"fi-hel"})");
    EXPECT_EQ(LocationChoice::decodeFor(stored, std::string("42")).location, "fi-hel");
    // The result is labelled with the account that asks, not the one that stored the record, and
    // has no location.
    EXPECT_EQ(LocationChoice::decodeFor(stored, std::string("43")), (LocationChoice{.account = "43", .location = std::nullopt}));
    EXPECT_FALSE(LocationChoice::decodeFor(stored, std::nullopt).location);
    // An empty location id reads as no choice at all.
    EXPECT_FALSE(LocationChoice::decodeFor(std::string(R"({"account":"42","location":""})"), std::string("42")).location);
    EXPECT_EQ(LocationChoice{}.encode(), R"({"account":null,"location":null})");

    // A choice still held for another account never sends this account's connect there.
    const LocationChoice held{.account = "42", .location = "b"};
    // b is available in this catalog, so only the mismatch of accounts, or having no account, can
    // lead to the default route here. The last check shows the same choice taking effect for 42.
    for (const std::optional<std::string>& signedIn : {std::optional<std::string>("43"), std::optional<std::string>()}) {
        EXPECT_EQ(resolveLocationTarget(catalog(), held, signedIn, kNow),
                  (LocationTarget{LocationTargetKind::defaultRoute, std::nullopt}))
            << signedIn.value_or("<signed out>");
    }
    EXPECT_EQ(resolveLocationTarget(catalog(), held, std::string("42"), kNow),
              (LocationTarget{LocationTargetKind::chosen, "b"}));
}

TEST(VpnLocations, PickerAndTitles) {
    LocationState state;
    state.catalog = catalog();
    std::vector<std::string> offered;
    for (const VpnLocation& l : state.offered(kNow)) offered.push_back(l.locationId);
    // The non-default b and c come before the defaults a and d, and unavailable locations are
    // listed too.
    EXPECT_EQ(offered, (std::vector<std::string>{"b", "c", "a", "d"}));
    // At 25 h the catalog is past its 24 h limit, so nothing is offered from it.
    EXPECT_TRUE(state.offered(kNow + 25h).empty());
    state.connectedLocation = kDefaultRouteMarker;
    // The marker is no location id itself; it resolves to the catalog's first default.
    EXPECT_EQ(state.connectedLocationId(), "a");
    EXPECT_EQ(state.titleOf(std::nullopt), "Германия");
    // With nothing chosen, the default stands in as the chosen location.
    EXPECT_EQ(state.chosenLocation()->locationId, "a");
    EXPECT_EQ(locationConnectFailedMessage(std::string("Германия · Франкфурт"), std::string("Финляндия")),
              "Не удалось подключиться к «Германия · Франкфурт». Выберите «Финляндия» или повторите позже.");
    // Without names the messages fall back to general wording, so no empty quotation marks appear.
    EXPECT_EQ(locationUnavailableMessage(std::nullopt, std::nullopt), "Выбранный сервер сейчас недоступен. Выберите другой сервер.");
    EXPECT_EQ(locationSwitchRecoveredMessage(std::nullopt, std::nullopt),
              "Не удалось подключиться к выбранному серверу. Подключено: прежний сервер.");
}

}  // namespace
}  // namespace vx
