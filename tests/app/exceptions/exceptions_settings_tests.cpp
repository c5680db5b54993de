/*
 * Pins the stored user choices and the way they become a rule set. Defaults are taken once from
 * the catalog; later edits return changed copies, which encode to a text with a fixed key order
 * and decode leniently. Building the rules combines the master switch, the enabled services, and
 * the user's own sites and programs for one platform. Items that fail the checks are left out one
 * by one, and when nothing remains there are no rules.
 */
#include <gtest/gtest.h>

#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

using Strings = std::vector<std::string>;

// One service for each case: mail has a domain and a package, phoneonly has only a package, and
// nothing has neither, so it can't be used on any platform.
VpnExceptionsCatalog testCatalog() {
    VpnExceptionsCatalog catalog;
    catalog.services = {
        {"mail", "Почта Mail", {}, {"Mail.RU"}, {{"ru.mail.mailapp", "Почта Mail"}}, "", "", ""},
        {"phoneonly", "Только телефон", {}, {}, {{"com.example.bank", "Банк"}}, "", "", ""},
        {"nothing", "Пусто", {}, {}, {}, "", "", ""},
    };
    return catalog;
}

TEST(ExceptionsSettings, EmptyValueJsonHoldsOnlyTheAlwaysWrittenKeys) {
    EXPECT_EQ(VpnExceptionsSettings{}.encode(),
              R"({"v":1,"default_on":[],"known":[],"overrides":{},"hidden":[],"sites":[],"apps":[]})");
    // Without initialised defaults the master switch counts as off.
    EXPECT_FALSE(VpnExceptionsSettings{}.masterOn());
}

TEST(ExceptionsSettings, RoundTripKeepsEveryField) {
    // All three services become known, but only the two with content are on by default.
    VpnExceptionsSettings s = initializeDefaults({}, false, testCatalog());
    s.masterChoice = true;
    s = setServiceEnabled(setServiceEnabled(s, "mail", false), "nothing", true);
    // The later value replaces the earlier one, so mail leaves a single override, which is true.
    s = setServiceEnabled(s, "mail", true);
    s.sites = {{"example.com", false}};
    s.apps = {{"C:\\a\\b.exe", "b", true}};
    s.held = HeldBack{"0123456789abcdef", VpnExceptionRules({"example.com"})};
    const std::string text = s.encode();
    EXPECT_EQ(text,
              R"({"v":1,"master":true,"init":1,"master_default":false,"default_on":["mail","phoneonly"],)"
              R"("known":["mail","nothing","phoneonly"],"overrides":{"mail":true,"nothing":true},"hidden":[],)"
              R"("sites":[{"d":"example.com","on":false}],"apps":[{"id":"C:\\a\\b.exe","l":"b","on":true}],)"
              R"("held":{"failed":"0123456789abcdef","good":{"domains":["example.com"],"android":[],"windows":[]}}})");
    // Comparing the text again after decoding shows that no field is lost and that the form is
    // stable.
    EXPECT_EQ(VpnExceptionsSettings::decode(text).encode(), text);
}

TEST(ExceptionsSettings, DecodingSkipsWhatDoesNotRead) {
    EXPECT_EQ(VpnExceptionsSettings::decode(std::nullopt).encode(), VpnExceptionsSettings{}.encode());
    EXPECT_EQ(VpnExceptionsSettings::decode("[]").encode(), VpnExceptionsSettings{}.encode());
    EXPECT_EQ(VpnExceptionsSettings::decode("{not json").encode(), VpnExceptionsSettings{}.encode());

    // Each value fails or falls back on its own. A number with a fraction is no catalog version,
    // and a master default of the wrong type stays true. A site without its switch counts as on,
    // and an app without a label shows its id. The hold is dropped whole, because its good rules
    // are not an object.
    const auto s = VpnExceptionsSettings::decode(
        R"({"master":"yes","init":1.5,"master_default":"no","overrides":{"a":true,"b":1},)"
        R"("sites":[{"d":"x.ru"},{"on":true},"y"],"apps":[{"id":"p.q"},{"id":5}],"held":{"failed":"f","good":[]}})");
    EXPECT_EQ(s.masterChoice, std::nullopt);
    EXPECT_EQ(s.initializedCatalogVersion, std::nullopt);
    EXPECT_TRUE(s.masterDefault);
    EXPECT_EQ(s.overrides, (std::vector<std::pair<std::string, bool>>{{"a", true}}));
    ASSERT_EQ(s.sites.size(), 1u);
    EXPECT_TRUE(s.sites[0].on);
    ASSERT_EQ(s.apps.size(), 1u);
    EXPECT_EQ(s.apps[0].label, "p.q");
    EXPECT_EQ(s.held, std::nullopt);
}

TEST(ExceptionsSettings, ServiceSwitchesFollowHiddenOverridesAndDefaults) {
    const VpnExceptionsCatalog catalog = testCatalog();
    const CatalogService& mail = catalog.services[0];
    const CatalogService& nothing = catalog.services[2];

    VpnExceptionsSettings s = initializeDefaults({}, true, catalog);
    EXPECT_TRUE(s.masterOn());
    EXPECT_TRUE(s.serviceEnabled(mail));
    // Hiding wins over an explicit override that switches the service on.
    EXPECT_FALSE(hideService(setServiceEnabled(s, "mail", true), "mail").serviceEnabled(mail));
    // The override is stored, yet a service without domains or packages stays off.
    EXPECT_FALSE(setServiceEnabled(s, "nothing", true).serviceEnabled(nothing)) << "not usable";
    // The second call passes false, but the settings are already initialised, so the first master
    // default stays.
    EXPECT_EQ(initializeDefaults(s, false, catalog).masterDefault, true) << "applied once";

    VpnExceptionsCatalog grown = catalog;
    grown.services.push_back({"new", "Новое", {}, {"new.ru"}, {}, "", "", ""});
    // New means absent from the known ids. Settings that were never initialised report nothing as
    // new, and marking the catalog as seen leaves their known ids empty, as the checks below show.
    EXPECT_TRUE(s.isNew(grown.services.back()));
    EXPECT_FALSE(s.serviceEnabled(grown.services.back())) << "services added later start off";
    EXPECT_FALSE(markCatalogSeen(s, grown).isNew(grown.services.back()));
    EXPECT_FALSE(VpnExceptionsSettings{}.isNew(mail));
    EXPECT_EQ(markCatalogSeen({}, grown).knownIds.size(), 0u);

    VpnExceptionsSettings edited = s;
    edited.sites = {{"example.com", true}};
    edited.masterChoice = false;
    // The reset takes no earlier settings, so the edited sites and the master choice can't
    // survive; the result encodes exactly like a first initialisation.
    const VpnExceptionsSettings reset = resetToDefaults(true, catalog);
    EXPECT_TRUE(reset.sites.empty());
    EXPECT_EQ(reset.masterChoice, std::nullopt);
    EXPECT_EQ(reset.encode(), s.encode());
}

TEST(BuildExceptionRules, MasterSwitchCatalogSitesAndProgramsOnWindows) {
    const VpnExceptionsCatalog catalog = testCatalog();
    VpnExceptionsSettings s = initializeDefaults({}, true, catalog);
    // The second site is switched off and the third is an IP address, so only the first one gets
    // into the rules.
    s.sites = {{"example.com", true}, {"off.example.org", false}, {"1.2.3.4", true}};
    // The first path is normalised, the second lies in the Windows folder, and the third is a
    // package name rather than a path. The two unsuitable ones are skipped without failing the
    // build.
    s.apps = {{"C:/Games/tool.exe", "tool", true}, {"C:\\Windows\\notepad.exe", "notepad", true}, {"com.x.y", "x", true}};

    const auto rules = buildExceptionRules(s, std::nullopt, VpnExceptionsPlatform::windows, catalog);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->domains(), (Strings{"example.com", "mail.ru"})) << "the catalog's capitalised domain goes in normalised";
    EXPECT_TRUE(rules->androidPackages().empty()) << "the phone-only service contributes nothing on Windows";
    EXPECT_EQ(rules->windowsExePaths(), (Strings{"C:\\Games\\tool.exe"}));

    VpnExceptionsSettings off = s;
    off.masterChoice = false;
    EXPECT_EQ(buildExceptionRules(off, std::nullopt, VpnExceptionsPlatform::windows, catalog), std::nullopt);
    // The service phoneonly is still on, but it has nothing to offer on Windows, so the rules
    // would be empty and none are returned.
    VpnExceptionsSettings nothingOn = setServiceEnabled(initializeDefaults({}, true, catalog), "mail", false);
    EXPECT_EQ(buildExceptionRules(nothingOn, std::nullopt, VpnExceptionsPlatform::windows, catalog), std::nullopt);
}

TEST(BuildExceptionRules, PhonePlatformTakesInstalledPackages) {
    const VpnExceptionsCatalog catalog = testCatalog();
    VpnExceptionsSettings s = setServiceEnabled(initializeDefaults({}, true, catalog), "phoneonly", true);
    s.apps = {{"org.mozilla.firefox", "Firefox", true}, {"com.example.notes", "Notes", true}};
    // Only installed packages count: the mail app and the notes app are not in the set. Firefox is
    // in it but is refused as a browser, which leaves the bank app.
    const auto rules = buildExceptionRules(s, std::set<std::string>{"com.example.bank", "org.mozilla.firefox"},
                                           VpnExceptionsPlatform::android, catalog);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->androidPackages(), (Strings{"com.example.bank"}));
    EXPECT_TRUE(rules->windowsExePaths().empty());
}

}  // namespace
}  // namespace vx
