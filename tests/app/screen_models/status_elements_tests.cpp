// The account status button, the subscription cards and the update banner and screen.
#include <gtest/gtest.h>

#include "app/screen_models/home_status_view_model.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Sub = AsyncValue<SubscriptionStatus>;

// The status starts from its defaults and gets just a tier and a note, so two cases that differ in
// the note alone show what it does: full without a note reads as active and green, full with one
// as unconfirmed and amber.
SubscriptionStatus statusOf(SubscriptionTier tier, std::optional<std::string> note = std::nullopt) {
    SubscriptionStatus status;
    status.tier = tier;
    status.note = std::move(note);
    return status;
}
using Days = AsyncValue<ActiveTariffRemainingDays>;

// A connected tunnel counts as proven while unverified is false. The badge cases rest on that:
// connected with false expects the badge, connected with true expects none.
VpnState vpnOf(ConnectionStatus status, bool unverified = false) {
    VpnState state = VpnState::initial();
    state.connection = status;
    state.mode = VpnMode::gamingFirst;
    state.trafficUnverified = unverified;
    return state;
}

// The label and colour come from the account: nobody signed in is crimson, a status that is
// loading or carries a note is amber, a plain status goes by its tier, and a failed one falls back
// on the stored grant. The VPN part of the label and the badge come from the tunnel and must agree
// with each other in every case.
TEST(ProfileStatusButton, LabelColourAndBadge) {
    test::MemorySettings signedOut;
    test::MemorySettings signedIn;
    signedIn.signIn("700100200");
    // The stored grant is what the failed status falls back on, so that case still reads as active
    // and green. While a status is loading, the same grant yields no more than the unconfirmed
    // amber.
    syncWait(signedIn.storage->access().setGranted(true, std::nullopt));
    struct Case {
        const char* name;
        // Borrowed from the two MemorySettings above, which must outlive the table. Null stands
        // for settings that have not loaded yet and has to read as signed out, without being
        // dereferenced.
        const UserStorage* storage;
        Sub subscription;
        VpnState vpn;
        const char* label;
        const char* colour;
        // Follows the tunnel and not the account: a signed-out user with a proven tunnel gets the
        // badge too.
        bool badge;
    };
    // A reload may still hold the value from before. The case that holds full expects amber all
    // the same, so an older value is not shown as a confirmed one.
    const Case cases[] = {
        {"signed out", signedOut.storage.get(), Sub::data({}), vpnOf(ConnectionStatus::disconnected),
         "Личный кабинет — войдите в аккаунт", "crimson", false},
        {"signed out, tunnel proven", signedOut.storage.get(), Sub::data({}), vpnOf(ConnectionStatus::connected),
         "Личный кабинет — войдите в аккаунт · VPN подключён", "crimson", true},
        {"settings still loading", nullptr, Sub::loading(), vpnOf(ConnectionStatus::disconnected),
         "Личный кабинет — войдите в аккаунт", "crimson", false},
        {"status loading, snapshot granted", signedIn.storage.get(), Sub::loading(),
         vpnOf(ConnectionStatus::disconnected), "Личный кабинет — статус доступа временно не подтверждён", "amber", false},
        {"reload holding an older value", signedIn.storage.get(), Sub::loading(statusOf(SubscriptionTier::full)),
         vpnOf(ConnectionStatus::disconnected), "Личный кабинет — статус доступа временно не подтверждён", "amber", false},
        {"status with a note", signedIn.storage.get(), Sub::data(statusOf(SubscriptionTier::full, "кэш")),
         vpnOf(ConnectionStatus::disconnected), "Личный кабинет — статус доступа временно не подтверждён", "amber", false},
        {"tier none", signedIn.storage.get(), Sub::data(statusOf(SubscriptionTier::none)), vpnOf(ConnectionStatus::disconnected),
         "Личный кабинет — нет активной подписки", "crimson", false},
        {"active", signedIn.storage.get(), Sub::data(statusOf(SubscriptionTier::full)), vpnOf(ConnectionStatus::connected),
         "Личный кабинет — подписка активна · VPN подключён", "green", true},
        {"active, traffic unproven", signedIn.storage.get(), Sub::data(statusOf(SubscriptionTier::smart)),
         vpnOf(ConnectionStatus::connected, true), "Личный кабинет — подписка активна", "green", false},
        {"status failed, snapshot granted", signedIn.storage.get(),
         Sub::failure(std::make_exception_ptr(std::runtime_error("x"))), vpnOf(ConnectionStatus::disconnected),
         "Личный кабинет — подписка активна", "green", false},
    };
    for (const Case& c : cases) {
        const ProfileStatusView view = profileStatusFor(c.storage, c.subscription, c.vpn);
        EXPECT_EQ(view.label, c.label) << c.name;
        EXPECT_EQ(view.glyphColour, c.colour) << c.name;
        EXPECT_EQ(view.vpnBadge, c.badge) << c.name;
    }
}

// Days are counted whole and rounded down: 23 h 59 min is less than one day, 24 h is one, 3 days
// and 5 h are three. The noun follows the Russian plural: 1 and 21 take one form, 3, 24 and 122
// the second, 5 and 12 the third. Numbers ending in 11 to 14 take the third whatever their last
// digit, which is why 114 differs from 24.
TEST(TariffLabels, RemainingDays) {
    const auto now = VirtualClock::defaultStart();
    const std::pair<std::chrono::system_clock::duration, const char*> cases[] = {
        {0s, "осталось меньше 1 дня"}, {23h + 59min, "осталось меньше 1 дня"}, {24h, "осталось 1 день"},
        {3 * 24h + 5h, "осталось 3 дня"}, {5 * 24h, "осталось 5 дней"},     {12 * 24h, "осталось 12 дней"},
        {21 * 24h, "осталось 21 день"},   {24 * 24h, "осталось 24 дня"},    {111 * 24h, "осталось 111 дней"},
        {114 * 24h, "осталось 114 дней"}, {122 * 24h, "осталось 122 дня"},
    };
    // Both time points are handed in, so the result depends on their distance and not on the
    // machine's clock.
    for (const auto& [ahead, label] : cases) {
        EXPECT_EQ(tariffDaysRemainingLabel(now + ahead, now), label) << label;
    }
    // One second past the expiry gives no label, while an expiry at this very moment (the 0s case)
    // still reads as less than a day. The boundary belongs to the label.
    EXPECT_FALSE(tariffDaysRemainingLabel(now - 1s, now));
    EXPECT_FALSE(tariffDaysRemainingLabel(std::nullopt, now));
}

// The two cards have different conditions. The days card needs a connection and the expiry card
// does not, so "not connected" hides the first and shows the second. They also part at the exact
// moment of expiry: the days card still has a text there, while the expiry card needs a time that
// is strictly later.
TEST(SubscriptionCards, ShowOnlyForAKnownFutureExpiry) {
    VirtualClock clock;
    const auto now = clock.utcNow();
    // The known flag is separate from the time. "expiry unknown" passes a time 48 hours ahead with
    // known set to false, and both cards have to stay hidden in spite of that usable time.
    const auto days = [](ActiveTariffProduct product, std::optional<std::chrono::system_clock::time_point> at,
                         bool known = true) { return Days::data(ActiveTariffRemainingDays{product, at, known}); };
    struct Case {
        const char* name;
        bool connected;
        Days value;
        // Compared as an optional, so a hidden card (nullopt) and a card with an empty text would
        // be different results.
        std::optional<std::string> daysText;
        // Just the presence of the expiry text is compared in this test; its wording depends on
        // the zone and is checked in the next one.
        bool expiryShows;
    };
    const Case cases[] = {
        {"connected, 3 days", true, days(ActiveTariffProduct::fullVpn, now + 3 * 24h + 1h), "Full VPN · осталось 3 дня", true},
        {"connected, hours left", true, days(ActiveTariffProduct::fullVpn, now + 5h), "Full VPN · осталось меньше 1 дня", true},
        {"smart routing product", true, days(ActiveTariffProduct::smartRouting, now + 48h), "Veltrix · осталось 2 дня", true},
        {"not connected", false, days(ActiveTariffProduct::fullVpn, now + 48h), std::nullopt, true},
        {"expired", true, days(ActiveTariffProduct::fullVpn, now - 1min), std::nullopt, false},
        {"expires now", true, days(ActiveTariffProduct::fullVpn, now), "Full VPN · осталось меньше 1 дня", false},
        {"expiry unknown", true, days(ActiveTariffProduct::fullVpn, now + 48h, false), std::nullopt, false},
        {"no expiry", true, days(ActiveTariffProduct::fullVpn, std::nullopt), std::nullopt, false},
        {"loading", true, Days::loading(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The card reads the time from the clock itself. "expires now" holds as long as the clock
        // still stands at the now taken above; a minute later it would be the "expired" case, and
        // the text would be gone.
        EXPECT_EQ(subscriptionDaysCardText(c.connected, c.value, clock), c.daysText) << c.name;
        EXPECT_EQ(subscriptionExpiryCardText(c.value, clock).has_value(), c.expiryShows) << c.name;
    }
}

// The label takes an offset and does no zone lookup of its own, so one instant must give two
// dates, depending on the offset alone.
TEST(SubscriptionCards, ExpiryDateInTheUsersZone) {
    VirtualClock clock;
    // 5 March 2026 at 22:30 UTC is already the 6th three hours east.
    const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 22h + 30min;
    clock.setLocalOffset(3h);
    // The offset is asked for at the expiry and not at the present moment, because a zone's offset
    // can differ between the two, for instance across a daylight saving change.
    EXPECT_EQ(tariffExpiryExactLabel(at, clock.localOffset(at)), "Подписка активна до 06.03.2026");
    clock.setLocalOffset(0s);
    EXPECT_EQ(tariffExpiryExactLabel(at, clock.localOffset(at)), "Подписка активна до 05.03.2026");
}

// The versions are fixed at current 1.0.0, minimum 1.1.0 and latest 1.2.0, and the severity is set
// by hand beside them. It is not worked out from the versions, so ok can go with an outdated
// current version.
UpdateStatus updateOf(UpdateSeverity severity, std::optional<std::string> windows, std::optional<std::string> android) {
    UpdateStatus status = UpdateStatus::initial();
    status.severity = severity;
    status.current = "1.0.0";
    status.latest = "1.2.0";
    status.minRequired = "1.1.0";
    status.windowsZipUrl = std::move(windows);
    status.androidApkUrl = std::move(android);
    return status;
}

// Whether the banner shows and whether it has a link are two answers. Of the four cases that show
// it, one has a link: a phone package, a missing address or a plain http address leaves the banner
// without one but does not hide it.
TEST(UpdateBanner, OffersOnlyTheWindowsDownloadOverHttps) {
    const std::string zip = "https://veltrix.localhost/dl/veltrix-1.2.0.zip";
    const std::string apk = "https://veltrix.localhost/dl/veltrix-1.2.0.apk";
    struct Case {
        const char* name;
        UpdateStatus status;
        bool visible;
        std::optional<std::string> link;
    };
    // The first case has a usable https address and still expects no link, so a hidden banner must
    // not offer one either.
    const Case cases[] = {
        {"ok", updateOf(UpdateSeverity::ok, zip, apk), false, std::nullopt},
        {"both links", updateOf(UpdateSeverity::updateAvailable, zip, apk), true, zip},
        {"phone package only", updateOf(UpdateSeverity::updateAvailable, std::nullopt, apk), true, std::nullopt},
        {"no link", updateOf(UpdateSeverity::updateAvailable, std::nullopt, std::nullopt), true, std::nullopt},
        {"plain http", updateOf(UpdateSeverity::updateAvailable, "http://veltrix.localhost/a.zip", std::nullopt), true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const UpdateBannerView view = updateBannerFor(c.status);
        EXPECT_EQ(view.visible, c.visible) << c.name;
        EXPECT_EQ(view.link, c.link) << c.name;
        // The lines are compared just where the banner shows; what a hidden banner holds in them
        // is left open.
        if (view.visible) {
            EXPECT_EQ(view.latestLine, "Доступна новая версия 1.2.0");
            EXPECT_EQ(view.currentLine, "Сейчас: 1.0.0");
        }
    }
}

// One status is changed step by step. At first it has a minimum version and a phone package, which
// gives a text that names 1.1.0 and no link.
TEST(UpdateRequiredScreen, TextsAndButton) {
    UpdateStatus status = updateOf(UpdateSeverity::updateRequired, std::nullopt, "https://veltrix.localhost/a.apk");
    UpdateRequiredView view = updateRequiredFor(status);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.title, "ОБНОВИТЕ ПРИЛОЖЕНИЕ");
    EXPECT_EQ(view.text, "Текущая версия 1.0.0 больше не поддерживается. Нужна версия 1.1.0.");
    EXPECT_FALSE(view.link);
    EXPECT_FALSE(view.changelog);
    // Without a minimum the text falls back on general words. The latest version is still 1.2.0
    // here and must not be put in its place.
    status.minRequired.reset();
    // An empty changelog has to count as none: the field is set, yet the view below must hold
    // nothing to show.
    status.changelog = "";
    status.windowsZipUrl = "https://veltrix.localhost/a.zip";
    view = updateRequiredFor(status);
    EXPECT_EQ(view.text, "Текущая версия 1.0.0 больше не поддерживается. Нужна версия новее.");
    EXPECT_EQ(view.link, "https://veltrix.localhost/a.zip");
    EXPECT_FALSE(view.changelog);
    // An update that is merely available belongs to the banner and must not bring up this screen.
    EXPECT_FALSE(updateRequiredFor(updateOf(UpdateSeverity::updateAvailable, std::nullopt, std::nullopt)).visible);
}

TEST(HomeStatusViewModel, FollowsTheTunnelAndOpensOnlyTheOfferedLink) {
    test::MemorySettings settings;
    auto connection = std::make_shared<test::FakeConnection>();
    auto host = std::make_shared<test::FakeHost>();
    // The extra hour keeps the count at three if the virtual clock moves on a little. At exactly
    // 72 h the slightest step would round down to two days.
    const auto expiry = settings.clock->utcNow() + 72h + 1h;
    UpdateStatus update = updateOf(UpdateSeverity::updateAvailable, std::nullopt, "https://veltrix.localhost/a.apk");
    // The callbacks hold references to settings, expiry and update. These are declared before the
    // model and so are destroyed after it, an order that has to stay.
    HomeStatusViewModel::Services services{
        connection,
        [&] { return settings.storage; },
        [] { return Sub::data({}); },
        [&] { return Days::data({ActiveTariffProduct::fullVpn, expiry, true}); },
        [&] { return update; },
        {},
        host,
        settings.clock};
    HomeStatusViewModel model(std::move(services));
    // Before any connection is published the days card stays hidden, while the expiry card shows
    // from the start.
    EXPECT_FALSE(model.daysCardVisible());
    EXPECT_TRUE(model.expiryCardVisible());
    // No events are drained between the publish and the reads, so the model's text and badge must
    // be current as soon as publish returns.
    connection->publish(ConnectionStatus::connected);
    EXPECT_EQ(model.daysCardText(), QString::fromUtf8("Full VPN · осталось 3 дня"));
    EXPECT_TRUE(model.vpnBadge());
    EXPECT_FALSE(model.bannerHasLink());
    // With no link on the banner this must do nothing. The cabinet call after it is the
    // counterpart: its route in the host's record shows that a request does get through.
    model.openUpdate();
    model.openCabinet();
    VirtualClock::drainEvents();
    EXPECT_TRUE(host->links.empty());
    EXPECT_EQ(host->routes, std::vector<std::string>{"cabinet"});
}

// Both download links say so when no browser takes them (or the opener throws), and only then.
TEST(HomeStatusViewModel, ADownloadLinkNoBrowserTakesIsSaidInASnackBar) {
    const std::string zip = "https://veltrix.localhost/a.zip";
    struct Case {
        const char* name;
        UpdateSeverity severity;
        bool openable;
        bool throws;
    };
    // Each severity has its own opener in the model, so both a refusal and a success are tried on
    // each. One of them is also tried with a host that throws.
    for (const Case& c : {Case{"banner refused", UpdateSeverity::updateAvailable, false, false},
                          Case{"banner opened", UpdateSeverity::updateAvailable, true, false},
                          Case{"required refused", UpdateSeverity::updateRequired, false, false},
                          Case{"required throws", UpdateSeverity::updateRequired, false, true},
                          Case{"required opened", UpdateSeverity::updateRequired, true, false}}) {
        // Settings, host and model are made anew for each case, so the links and snack bars
        // compared below are that case's own.
        test::MemorySettings settings;
        auto host = std::make_shared<test::FakeHost>();
        if (c.openable) host->openableLinks = {zip};
        host->linkThrows = c.throws;
        UpdateStatus update = updateOf(c.severity, zip, std::nullopt);
        HomeStatusViewModel model({std::make_shared<test::FakeConnection>(),
                                   [&] { return settings.storage; },
                                   [] { return AsyncValue<SubscriptionStatus>::data({}); },
                                   [] { return AsyncValue<ActiveTariffRemainingDays>::loading(); },
                                   [&] { return update; },
                                   {},
                                   host,
                                   settings.clock});
        if (c.severity == UpdateSeverity::updateAvailable) {
            model.openUpdate();
        } else {
            model.openRequiredUpdate();
        }
        VirtualClock::drainEvents();
        // The host records the attempt and not the success: the refused and the throwing cases
        // expect the address here too, and exactly once, so a failed opening is not repeated.
        EXPECT_EQ(host->links, std::vector<std::string>{zip}) << c.name;
        // A refusal and an exception must lead to the same single message, and a link that opened
        // to none.
        const std::vector<std::string> said =
            c.openable ? std::vector<std::string>{} : std::vector<std::string>{HomeStatusViewModel::kDownloadRefused};
        EXPECT_EQ(host->snacks, said) << c.name;
    }
}

}  // namespace
}  // namespace vx
