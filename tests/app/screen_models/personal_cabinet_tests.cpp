// The personal cabinet: header, subscription card and capabilities per account state, the
// logout, and the diagnostics that describe this computer.
#include <gtest/gtest.h>

#include "app/account/access_providers.h"
#include "app/account/account_auth.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/system_zone.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/screen_links.h"
#include "app/screen_models/status_elements.h"
#include "app/settings/settings_table.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/scripted_host.h"
#include "tests/support/account_world.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/time_zone.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Covers the Russian plural forms and the cut-offs together. Whole days are rounded down, so 3
// days and 5 hours read as 3, and anything from zero to just under 24 hours reads as less than a
// day. One second past the expiry gives no text. The ending follows the last digit (21 like 1, 24
// like 4) except in the teens: 12 and 111 both take "дней".
TEST(CabinetTexts, DaysRemainingWordsAndEdges) {
    const auto now = *parseIsoDateTime("2026-03-01T12:00:00Z");
    const std::vector<std::pair<std::chrono::system_clock::duration, std::optional<std::string>>> cases = {
        {-1s, std::nullopt},
        {0s, "осталось меньше 1 дня"},
        {23h + 59min, "осталось меньше 1 дня"},
        {24h, "осталось 1 день"},
        {3 * 24h + 5h, "осталось 3 дня"},
        {5 * 24h, "осталось 5 дней"},
        {12 * 24h, "осталось 12 дней"},
        {21 * 24h, "осталось 21 день"},
        {24 * 24h, "осталось 24 дня"},
        {111 * 24h, "осталось 111 дней"},
    };
    for (const auto& [left, expected] : cases) {
        EXPECT_EQ(cabinet_texts::daysRemaining(now + left, now), expected) << (expected ? *expected : "none");
    }
    EXPECT_EQ(cabinet_texts::daysRemaining(std::nullopt, now), std::nullopt);
}

// Feeds each combination of linked, first load and status to the header, the card and the
// capability list, so that the three cannot drift apart. The fixed instant is noon UTC; an empty
// optional in the expected values means that the line is not shown at all.
TEST(CabinetTexts, HeaderCardAndCapabilitiesPerState) {
    const auto now = *parseIsoDateTime("2026-03-01T12:00:00Z");
    const auto in3days = now + 3 * 24h + 1h;
    struct Case {
        const char* name;
        bool linked;
        bool firstLoad;
        std::optional<CabinetStatus> status;
        std::string statusLine;
        std::optional<std::string> tierLine;
        std::optional<std::string> daysLine;
        std::optional<std::string> messenger;
        bool connectButton;
        std::string cardTitle;
        std::optional<std::string> expiryLine;
        std::vector<std::string> capabilities;  // "title:yes|no"
    };
    const CabinetStatus full{CabinetTier::full, std::nullopt, in3days, false};
    const CabinetStatus trial{CabinetTier::smart, std::nullopt, now + 30min, true};
    const CabinetStatus preparing{CabinetTier::none, "Доступ подготавливается"s, std::nullopt, false};
    // The tier outlives its expiry here: the header and the card still call it active, but the
    // days line and the expiry line both disappear once the date is past.
    const CabinetStatus expired{CabinetTier::full, std::nullopt, now - 24h, false};
    // The note takes over the card's title and also suppresses the expiry line, although the
    // expiry is three days ahead; the header ignores the note and keeps tier and days.
    const CabinetStatus confirmedEarlier{CabinetTier::full, "Доступ подтверждён ранее"s, in3days, false};
    // The unlinked row carries a full status and still shows nothing of it, so the link is checked
    // before the status. The loading row and the failed row share an empty status and differ in
    // firstLoad alone: the first says that the status is being checked and hides the messenger
    // line, the second shows the account as connected.
    const std::vector<Case> cases = {
        {"not linked", false, false, full, "Аккаунт не подключён", {}, {}, "Telegram · Не подключён"s, true,
         "Нет активной подписки", {}, {"VPN-функции:no"}},
        {"linked, loading", true, true, std::nullopt, "Проверяем статус…", {}, {}, {}, false, "Нет активной подписки",
         {}, {"VPN-функции:no"}},
        {"linked, full for 3 days", true, false, full, "● Аккаунт подключён", "🛡 Full VPN · Активен"s,
         "Осталось 3 дня"s, "Telegram · Подключён"s, false, "🛡 Full VPN · Активен",
         "Подписка активна до 04.03.2026"s, {"Smart Routing:yes", "Full VPN:yes"}},
        {"linked, smart trial ending today", true, false, trial, "● Аккаунт подключён",
         "⚡ Smart Routing · Пробный период"s, "Осталось меньше 1 дня"s, "Telegram · Подключён"s, false,
         "⚡ Smart Routing · Пробный период", "Подписка активна до 01.03.2026"s, {"Smart Routing:yes", "Full VPN:no"}},
        {"linked, access being prepared", true, false, preparing, "Аккаунт подключён", "● Нет активной подписки"s, {},
         "Telegram · Подключён"s, false, "Доступ подготавливается", {}, {"VPN-функции:no"}},
        {"linked, status failed", true, false, std::nullopt, "Аккаунт подключён", "● Нет активной подписки"s, {},
         "Telegram · Подключён"s, false, "Нет активной подписки", {}, {"VPN-функции:no"}},
        {"linked, expiry passed: never active until", true, false, expired, "● Аккаунт подключён",
         "🛡 Full VPN · Активен"s, {}, "Telegram · Подключён"s, false, "🛡 Full VPN · Активен", {},
         {"Smart Routing:yes", "Full VPN:yes"}},
        {"a note with tier full: the header shows the tier", true, false, confirmedEarlier, "● Аккаунт подключён",
         "🛡 Full VPN · Активен"s, "Осталось 3 дня"s, "Telegram · Подключён"s, false, "Доступ подтверждён ранее", {},
         {"Smart Routing:yes", "Full VPN:yes"}},
    };
    for (const Case& c : cases) {
        const CabinetHeader h = cabinet_texts::header(c.linked, c.firstLoad, c.status, now);
        EXPECT_EQ(h.statusLine, c.statusLine) << c.name;
        EXPECT_EQ(h.tierLine, c.tierLine) << c.name;
        EXPECT_EQ(h.daysLine, c.daysLine) << c.name;
        EXPECT_EQ(h.messengerLine, c.messenger) << c.name;
        EXPECT_EQ(h.connectButton, c.connectButton) << c.name;
        // The offset arrives as a callable asked for an instant; a constant +3h keeps the dates
        // independent of the machine's zone. The trial expiry of 12:30 UTC becomes 15:30 and stays
        // on 1 March.
        const CabinetCard card = cabinet_texts::card(c.linked, c.status, now, [](auto) { return 3h; });
        EXPECT_EQ(card.title, c.cardTitle) << c.name;
        EXPECT_EQ(card.expiryLine, c.expiryLine) << c.name;
        std::vector<std::string> rows;
        for (const CapabilityRow& row : cabinet_texts::capabilities(c.linked, c.status)) {
            rows.push_back(row.title + (row.available ? ":yes" : ":no"));
            EXPECT_EQ(row.accessibleName, row.title + (row.available ? " — доступно" : " — недоступно")) << c.name;
        }
        EXPECT_EQ(rows, c.capabilities) << c.name;
    }
}

// The offset is added before the calendar day is taken. From 22:30 UTC on 4 March, +3h gives 01:30
// on the 5th, and −23h gives 23:30 on the 3rd. No real zone is 23 hours behind; the value merely
// crosses midnight backwards.
TEST(CabinetTexts, TheExpiryDateIsTheLocalOne) {
    const auto now = *parseIsoDateTime("2026-03-01T12:00:00Z");
    const auto expiry = *parseIsoDateTime("2026-03-04T22:30:00Z");
    for (const auto& [offset, label] : std::vector<std::pair<std::chrono::seconds, std::string>>{
             {0s, "Подписка активна до 04.03.2026"},
             {3h, "Подписка активна до 05.03.2026"},
             {-23h, "Подписка активна до 03.03.2026"}}) {
        EXPECT_EQ(cabinet_texts::activeUntil(expiry, now, [offset = offset](auto) { return offset; }), label)
            << offset.count();
    }
}

TEST(CabinetTexts, TheDeviceLineTellsTheSystemNotPhoneFields) {
    const std::string line = cabinet_texts::diagnosticsDeviceLine(
        {.name = "DESKTOP-1", .system = "Windows 11 Version 23H2 (10.0.22631)", .architecture = "x86_64"});
    EXPECT_EQ(line, "Windows 11 Version 23H2 (10.0.22631) · x86_64");
    EXPECT_EQ(line.find("android"), std::string::npos);
    EXPECT_EQ(cabinet_texts::diagnosticsDeviceLine({}), "Windows");
}

// A linked account in memory, a virtual clock and a scripted host behind the services of the
// cabinet. The callbacks from services() capture this, so the world has to be declared before the
// model and outlive it. What the exit callbacks do is written to steps in the order of the calls.
struct CabinetWorld {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<test::ScriptedHost> host = std::make_shared<test::ScriptedHost>();
    // Both are read when the callback runs, not when services() is called, so a test can change
    // them between two loads on one model.
    std::optional<std::string> logPath;
    std::optional<std::string> missingLog;
    std::vector<std::string> steps;

    CabinetWorld() {
        storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock);
        syncWait(storage->store().setString(std::string(storage_keys::kChatId), "777"));
        syncWait(storage->store().setBool(std::string(storage_keys::kAccountVerified), true));
        host->clock = clock;
    }

    PersonalCabinetServices services() {
        PersonalCabinetServices s;
        s.storage = [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
            std::shared_ptr<UserStorage> current = storage;
            co_return current;
        };
        s.reloadStorage = [this] { steps.push_back("reload"); };
        s.status = []() -> QCoro::Task<std::optional<CabinetStatus>> {
            co_return CabinetStatus{CabinetTier::full, std::nullopt, std::nullopt, false};
        };
        s.logPath = [this]() -> QCoro::Task<std::optional<std::string>> {
            std::optional<std::string> path = logPath;
            co_return path;
        };
        s.missingLog = [this]() -> QCoro::Task<std::optional<std::string>> {
            std::optional<std::string> why = missingLog;
            co_return why;
        };
        s.device = {.name = "PC", .system = "Windows 10 Version 22H2 (10.0.19045)", .architecture = "x86_64"};
        s.clock = clock;
        // The exit services take a copy of s.storage, so it must be assigned before this point.
        s.exit = {.storage = s.storage,
                  .revokeRemote = [this](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> {
                      // Answers false, and the logout still goes on: the expected steps after it
                      // include switching the VPN off and clearing the account.
                      steps.push_back("revoke");
                      co_return false;
                  },
                  .switchVpnOff = [this]() -> QCoro::Task<> {
                      steps.push_back("vpn off");
                      co_return;
                  },
                  .logoutLocally = [this](std::shared_ptr<UserStorage> store) -> QCoro::Task<> {
                      steps.push_back("logout");
                      co_await store->clearAccount();
                  },
                  .clock = clock};
        s.copyText = host->copyInto();
        return s;
    }
};

// Two halves with separate worlds, so the second starts with empty steps and counters. The first
// declines the dialog and expects no step, no navigation and a linked account; the second accepts
// it while a repeated tap arrives.
TEST(PersonalCabinet, LogoutAsksOnceAndReturnsToTheFirstRoute) {
    {
        CabinetWorld world;
        PersonalCabinetModel model(world.services(), world.host);
        syncWait(*world.clock, model.refresh());
        ASSERT_TRUE(model.accountLinked());
        world.host->answer = false;
        syncWait(*world.clock, model.runLogout());
        EXPECT_TRUE(world.steps.empty());
        EXPECT_TRUE(model.accountLinked());
        EXPECT_EQ(world.host->poppedToFirst, 0);
    }
    CabinetWorld world;
    PersonalCabinetModel model(world.services(), world.host);
    syncWait(*world.clock, model.refresh());
    world.host->answer = true;
    // Keeps the first logout waiting in its dialog; with an immediate answer it could finish
    // before the second tap and nothing would overlap.
    world.host->dialogTakes = 2s;
    // A QCoro task starts running when it is created, so this call gets as far as the open dialog
    // and stays suspended while the next line runs.
    QCoro::Task<> first = model.runLogout();
    syncWait(*world.clock, model.runLogout());  // tapped again while the dialog is open
    syncWait(*world.clock, std::move(first));
    EXPECT_EQ(world.host->dialogs, std::vector<std::string>{"Выйти из аккаунта?"});
    EXPECT_EQ(world.host->dialogTexts.front(), "Доступ и оплаченный период сохранятся.\nДля повторного входа понадобится код входа.");
    // The order is part of the contract: the server is told while the account is still stored, the
    // VPN goes off before the account is cleared, and the reload comes last so that it meets the
    // cleared storage. One entry of each kind also shows that the second tap ran none of it.
    EXPECT_EQ(world.steps, (std::vector<std::string>{"revoke", "vpn off", "logout", "reload"}));
    EXPECT_FALSE(world.storage->account().chatId().has_value());
    EXPECT_FALSE(model.accountLinked());
    EXPECT_EQ(world.host->poppedToFirst, 1);
}

// The logout over the sign-in service and the demo backend, with an account subscribed for
// years: a data folder that turns read-only once the server has ended the session leaves the
// account signed out, not linked without a subscription; one read-only from the start changes
// nothing. Either way the snack bar names what stood in the way here.
TEST(PersonalCabinet, ALogoutThatCouldNotBeStoredShowsWhatIsTrue) {
    struct Case {
        const char* name;
        bool readOnlyFromStart;
        const char* snack;
        const char* statusLine;
        int poppedToFirst;
        std::size_t serverEnds;  // the revoke and the logout
    };
    // When the refusal begins after the server's answer, both requests have gone out and the
    // screen shows a signed-out account. When it holds from the start, the count of 0 shows that
    // the logout gives up before it contacts the server.
    const std::vector<Case> cases = {
        {"read-only after the server's answer", false, kLeftNotClearedText, "Аккаунт не подключён", 1, 2},
        {"read-only from the start", true, kNotLeftText, "● Аккаунт подключён", 0, 0},
    };
    for (const Case& c : cases) {
        test::AccountWorld account;
        ASSERT_EQ(syncWait(account.auth.loginWithCode(account.storage, "111111")).outcome, LoginOutcome::success);
        CabinetWorld world;
        world.storage = account.storage;
        PersonalCabinetServices services = world.services();
        AccountAuth* const auth = &account.auth;
        // Replaces the recording callbacks of the fixture by the real service; this has to happen
        // before the services are moved into the model. The VPN switch keeps its recording
        // version.
        services.exit.revokeRemote = [auth](std::shared_ptr<UserStorage> store) {
            return auth->revokeRemoteSession(std::move(store));
        };
        services.exit.logoutLocally = [auth](std::shared_ptr<UserStorage> store) { return auth->logout(std::move(store)); };
        PersonalCabinetModel model(std::move(services), world.host);
        syncWait(*world.clock, model.refresh());
        ASSERT_TRUE(model.accountLinked()) << c.name;

        if (c.readOnlyFromStart) {
            account.settings->failWrites = true;
        } else {
            // Asked again for writes as they come, so the switch to read-only follows the request
            // counter: writes pass while it is 0 and are refused once the revoke has raised it to
            // 1.
            account.settings->refuseWritesWhen = [&account] { return account.requestsTo("/api/auth/logout") > 0; };
        }
        world.host->answer = true;
        syncWait(*world.clock, model.runLogout());
        EXPECT_EQ(world.host->snacks, std::vector<std::string>{c.snack}) << c.name;
        EXPECT_EQ(model.headerValue().statusLine, c.statusLine) << c.name;
        EXPECT_EQ(model.accountLinked(), c.readOnlyFromStart) << c.name;
        EXPECT_EQ(world.host->poppedToFirst, c.poppedToFirst) << c.name;
        EXPECT_EQ(account.requestsTo("/api/auth/logout"), c.serverEnds) << c.name;
    }
}

// One model goes through three states in turn: no log, no log with a reason, and a log. Each load
// must replace what the former one left behind.
TEST(PersonalCabinet, DiagnosticsShowTheLogPathOnlyWhenThereIsOne) {
    CabinetWorld world;
    PersonalCabinetModel model(world.services(), world.host);
    syncWait(*world.clock, model.loadDiagnostics());
    EXPECT_FALSE(model.logPathValue().has_value());
    EXPECT_EQ(model.logText().toStdString(), "Появится после первого подключения.");
    // Without a path the copy does nothing at all, not even a message: the single snack bar
    // expected at the end would otherwise have company.
    model.copyLogPath();
    EXPECT_TRUE(world.host->copied.empty());

    // A start that could make no log: this one has none, and why, never an older one's path.
    world.missingLog = "C:\\Users\\p\\AppData\\Roaming\\Veltrix\\logs cannot be made a private folder (it is a link)";
    syncWait(*world.clock, model.loadDiagnostics());
    EXPECT_EQ(model.logText().toStdString(), "У этого запуска VPN нет лога: " + *world.missingLog);
    model.copyLogPath();
    EXPECT_TRUE(world.host->copied.empty());

    world.missingLog.reset();
    world.logPath = "C:\\Users\\p\\AppData\\Roaming\\Veltrix\\logs\\singbox-20260301.log";
    syncWait(*world.clock, model.loadDiagnostics());
    EXPECT_EQ(model.logText().toStdString(), *world.logPath);
    model.copyLogPath();
    EXPECT_EQ(world.host->copied, std::vector<std::string>{*world.logPath});
    EXPECT_EQ(world.host->snacks, std::vector<std::string>{"Путь скопирован в буфер обмена"});
    EXPECT_EQ(model.deviceLine().toStdString(), "Windows 10 Version 22H2 (10.0.19045) · x86_64");
}

// The lines are fetched by showSupport() and not by the constructor, hence the empty list before
// the first call. Each further call asks the callback again.
TEST(PersonalCabinet, SupportReadsTheLatestStatusWhenOpenedAndOpensTheSupportChat) {
    CabinetWorld world;
    PersonalCabinetServices services = world.services();
    std::vector<std::string> latest = {"Подписка: нет"};
    services.supportLines = [&latest] { return latest; };
    services.supportUrl = std::string(screen_links::kSupportChat);
    PersonalCabinetModel model(services, world.host);
    EXPECT_TRUE(model.supportLines().isEmpty());
    model.showSupport();
    EXPECT_EQ(model.supportLineValues(), std::vector<std::string>{"Подписка: нет"});
    latest = {"Подписка: Full VPN"};
    model.showSupport();
    EXPECT_EQ(model.supportLineValues(), std::vector<std::string>{"Подписка: Full VPN"});
    model.openSupport();
    // openSupport() returns nothing to wait for; advancing by zero lets the work that is already
    // due on the virtual clock run before the host is checked.
    world.clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(world.host->opened, std::vector<std::string>{"https://" VX_MESSENGER_WEB_HOST "/" VX_MESSENGER_BOT "?start=support"});
    EXPECT_TRUE(world.host->snacks.empty()) << "an opened conversation needs no word";
}

// Without a browser the support button says so.
TEST(PersonalCabinet, SupportThatNoBrowserOpensIsSaidInASnackBar) {
    CabinetWorld world;
    world.host->urlAccepted = false;
    PersonalCabinetServices services = world.services();
    services.supportUrl = std::string(screen_links::kSupportChat);
    PersonalCabinetModel model(services, world.host);
    model.openSupport();
    world.clock->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(world.host->opened.size(), 1u);
    EXPECT_EQ(world.host->snacks, std::vector<std::string>{PersonalCabinetModel::kSupportRefused});
}

// Winter today, summer at the expiry: each date takes the offset of its own day.
std::chrono::system_clock::time_point summerExpiry() { return *parseIsoDateTime("2027-04-05T21:00:00Z"); }

// At 21:00 UTC on 5 April 2027 the summer offset gives exactly midnight on the 6th, while today's
// winter offset would give 23:00 on the 5th. A screen that used the offset of the current day
// would therefore print a date one day early.
TEST(DatesShown, EveryScreenDatesTheExpiryWithTheOffsetAtThatDate) {
    // In this POSIX form M3.5.0 means the last Sunday of March, 28 March in 2027, so the February
    // clock lies before the change and the expiry after it.
    const test::ScopedTimeZone zone("EET-2EEST,M3.5.0/3,M10.5.0/4");  // UTC+2, from late March UTC+3
    auto clock = std::make_shared<VirtualClock>(*parseIsoDateTime("2027-02-10T12:00:00Z"));
    clock->setZone(systemLocalOffset);
    // Both offsets are asserted first, because without a working zone rule the expected date below
    // would say nothing about the screens.
    ASSERT_EQ(clock->localOffset(clock->utcNow()), 2h);
    ASSERT_EQ(clock->localOffset(summerExpiry()), 3h);
    auto storage = std::make_shared<UserStorage>(
        syncWait(*clock, SettingsStore::open(std::make_shared<test::MemorySettingsBackend>())), clock);
    syncWait(*clock, storage->store().setString(std::string(storage_keys::kChatId), "777"));
    syncWait(*clock, storage->store().setBool(std::string(storage_keys::kAccountVerified), true));

    ProviderContainer container;
    container.overrideWith(clockProvider, [clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
    container.overrideWith(userStorageProvider, [storage](ProviderRef) -> QCoro::Task<std::shared_ptr<UserStorage>> {
        co_return storage;
    });
    // This provider and the next report one expiry through two types, so a difference between
    // screens can come from their date handling alone.
    container.overrideWith(subscriptionStatusProvider, [](ProviderRef) -> QCoro::Task<SubscriptionStatus> {
        co_return SubscriptionStatus{SubscriptionTier::full, std::nullopt, summerExpiry(), false};
    });
    container.overrideWith(activeTariffRemainingDaysProvider, [](ProviderRef) -> QCoro::Task<ActiveTariffRemainingDays> {
        co_return ActiveTariffRemainingDays{ActiveTariffProduct::fullVpn, summerExpiry(), true};
    });
    const std::string shown = "Подписка активна до 06.04.2027";

    syncWait(*clock, container.future(activeTariffRemainingDaysProvider));
    EXPECT_EQ(subscriptionExpiryCardText(container.read(activeTariffRemainingDaysProvider), *clock), shown) << "home";

    PersonalCabinetModel cabinet(cabinetServicesFrom(container, {}), std::make_shared<test::ScriptedHost>());
    syncWait(*clock, cabinet.refresh());
    EXPECT_EQ(cabinet.cardValue().expiryLine, shown) << "cabinet";
    cabinet.showSupport();
    const std::vector<std::string>& lines = cabinet.supportLineValues();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Действует до 06.04.2027"), lines.end()) << "support";
}

}  // namespace
}  // namespace vx
