// The side screens in a real window over their view models: each loads, shows its main texts,
// and is grabbed at the two window sizes.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QQmlComponent>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/subscription.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/iso_time.h"
#include "app/account/access_providers.h"
#include "app/backend/backend_providers.h"
#include "app/foundation/time/real_clock.h"
#include "app/account/history/ai_history_db.h"
#include "app/connection/cues/audio_manager.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/screen_models/notification_settings_model.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/screen_models/settings_screen_model.h"
#include "app/screen_models/store_start_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "app/deep_links/deep_link_intents.h"
#include "app/deep_links/deep_link_service.h"
#include "app/ui/gate/gate_in_front.h"
#include "app/ui/gate/root_gate.h"
#include "app/ui/screens/login_screen_factory.h"
#include "app/ui/screens/shell_screen_host.h"
#include "app/ui/shell/file_picker_program_dialog.h"
#include "app/ui/shell/platform_seams.h"
#include "app/ui/shell/quick_file_picker.h"
#include "app/ui/screens/side_screens.h"
#include "tests/support/backend_world.h"
#include "tests/support/control_smoke.h"
#include "tests/support/eventually.h"
#include "tests/support/handed_links.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/screen_fakes.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Answers the models' questions at once, as a user who turns everything down: a confirmation and a
// disclosure come back false, the clipboard is empty and a pushed login ends without a result,
// while opening a link reports success. Going back, closing and pushing the cabinet do nothing, so
// a model built over this host runs without a shell. Tests that need real dialogs or routes pass a
// ui::ShellScreenHost instead.
class QuietHost final : public ScreenHost {
public:
    // Each answer is a coroutine that finishes without waiting, so a model that awaits it goes on
    // in the same pass and the tests need no event loop for the host's part.
    QCoro::Task<bool> confirm(ConfirmDialog) override { co_return false; }
    QCoro::Task<bool> showDisclosure(VpnDisclosureTexts) override { co_return false; }
    void snack(std::string text, std::chrono::milliseconds shown) override { snacks.emplace_back(std::move(text), shown); }
    QCoro::Task<bool> openLink(std::string) override { co_return true; }
    QCoro::Task<std::optional<std::string>> clipboardText() override { co_return std::nullopt; }
    bool canGoBack() const override { return true; }
    void closeSelf(std::optional<bool>) override {}
    void popToFirst() override {}
    QCoro::Task<std::optional<bool>> pushLogin(LoginRequest) override { co_return std::nullopt; }
    QCoro::Task<> pushCabinet() override { co_return; }

    // Every snack in the order it was asked for, with the time it should stay. Nothing is drawn
    // from here; a test reads both halves of the pair, such as the 2000 ms that copying the log
    // path asks for.
    std::vector<std::pair<std::string, std::chrono::milliseconds>> snacks;
};

// One profile source serves the device list, the subscription history, the notification switches
// and the referral screen. The optional string argument is ignored and no call fails, so the
// models always reach their loaded state. The lists are built anew at each call from `times`, and
// the senior progress is read from its field at each call, so a test changes either before it has
// the model made.
class StubProfile final : public ProfileSource {
public:
    // Read by the referral screen as three pairs of a reached and a needed count: here 3 of 5, 1
    // of 2 and 0 of 2. The bar test sets 0 of 5, 1 of 2 and 2 of 2 and then expects shares of 0,
    // 0.5 and 1.
    SeniorProgress senior{3, 5, 1, 2, 0, 2, true};
    // SideWorld::model loads its model before returning it, so a new value has to be set before
    // that call to have an effect. With 170, devices and history hold 3 × 170 = 510 rows and the
    // referral history 2 × 170 = 340.
    int times = 1;  // each list this many times over
    QCoro::Task<Devices> devices(std::optional<std::string>) override {
        Devices shown{{}, true};
        for (int copy = 0; copy < times; ++copy) {
            // The first copy keeps the bare names and later ones are numbered from 2, so `times` =
            // 2 gives "Этот ПК" and then "Этот ПК 2". The flag on "Этот ПК" is true in the first
            // copy alone, so even a long list has one such row.
            const std::string number = copy ? " " + std::to_string(copy + 1) : "";
            shown.items.push_back({"Этот ПК" + number, "windows", "10.0.22631"s, copy == 0, std::nullopt});
            shown.items.push_back({"iPhone 15" + number, "ios", "17.4"s, false, "2026-03-07T06:05:00Z"s});
            // This row has neither a system version nor a date, so the list also has to draw a
            // device about which little is known.
            shown.items.push_back({"Ноутбук" + number, "windows", std::nullopt, false, std::nullopt});
        }
        co_return shown;
    }
    QCoro::Task<History> history(std::optional<std::string>) override {
        History shown{{}, true};
        for (int copy = 0; copy < times; ++copy) {
            shown.items.push_back({"2026-02-01T00:00:00Z", "TRIAL_STARTED", std::nullopt});
            // The same instant can be written with an offset: 10:00+03:00 is 07:00 UTC. The rows
            // around it use Z, so the screen's date handling meets both forms, and this is the one
            // row with a second date.
            shown.items.push_back({"2026-03-01T10:00:00+03:00", "FULL_ACTIVATED", "2026-04-01T00:00:00Z"s});
            shown.items.push_back({"2026-03-05T10:00:00Z", "PROMO_X", std::nullopt});
        }
        co_return shown;
    }
    QCoro::Task<std::optional<NotificationPrefs>> notificationPrefs(std::optional<std::string>) override {
        co_return NotificationPrefs{true, true};
    }
    QCoro::Task<bool> setNotificationPrefs(std::optional<std::string>, NotificationPrefs) override { co_return true; }
    // The amounts are whole kopecks, a hundredth of a rouble: 123456789 is 1 234 567.89 roubles,
    // 150000 is 1500 and 5 is 0.05. The large, the tiny and the zero amount put the formatting on
    // the balance card to the test at both window sizes.
    QCoro::Task<ReferralStatus> referralStatus(std::optional<std::string>) override {
        ReferralStatus s;
        s.ok = true;
        s.programLive = true;
        s.availableKopecks = 123456789;
        s.pendingKopecks = 150000;
        s.onReviewKopecks = 5;
        s.withdrawnKopecks = 0;
        s.usedForServiceKopecks = 9900;
        s.directClients = 12;
        s.invitedPartners = 3;
        s.seniorProgress = senior;
        s.cashoutEnabled = true;
        s.walletCreditEnabled = true;
        co_return s;
    }
    QCoro::Task<ReferralHistory> referralHistory(std::optional<std::string>) override {
        ReferralHistory h;
        // One literal sets both flags, so the history counts as read and the programme as running.
        h.ok = h.programLive = true;
        for (int copy = 0; copy < times; ++copy) {
            // The copy number is added to the amount, so the rewards of a long list differ by one
            // kopeck each: 45000, 45001 and so on. The sheet test finds this row by the name in it
            // and the next one by its note "Возврат оплаты", so both strings have to match what
            // sheetCases() lists.
            h.items.push_back({"reward", 45000 + copy, "2026-03-01T10:00:00Z", "direct", "available", "Иван", ""});
            h.items.push_back({"adjustment", -1500, "2026-03-02T10:00:00Z", "", "reversed", "", "Возврат оплаты"});
        }
        co_return h;
    }
};

// Keeps the request and the view apart. The master switch, a service switch, hiding a service and
// the reset are written to `switched` and change nothing, so a test can tell whether the screen
// shows what was tapped or what the controller holds. Adding a program is the exception: it
// changes `current` and publishes it itself. The site and program switches and their removal leave
// no trace at all.
class StubExceptions final : public ExceptionsScreenSource {
public:
    ExceptionsScreenView current;
    // Two services, one with a search alias and one without. The ids "vk" and "gos" become the
    // object names service_vkSwitch and service_gosSwitch on the screen, and the alias "вк" is
    // what the search test types to find the first one alone.
    VpnExceptionsCatalog cat{1,
                             {{"vk", "ВКонтакте", {"вк"}, {"vk.com", "userapi.com"}, {}, "", "", ""},
                              {"gos", "Госуслуги", {}, {"xn--c1aapkosapc.xn--p1ai"}, {}, "esia.gosuslugi.ru", "", ""}}};
    // Starts from a view that is already loaded and eligible, so the screen has its lists as soon
    // as its model is made, with no load to wait for. The master switch is on, "vk" is on, "gos"
    // is new and off, and there is one site and one program. Tests count from this state: one
    // program before a pick, two after it.
    StubExceptions() {
        current.loaded = current.eligible = true;
        current.settings.masterChoice = true;
        current.settings.defaultOn = {"vk"};
        current.settings.sites = {{"xn--d1acufc.xn--p1ai", true}};
        current.settings.apps = {{"c:\\games\\korrand\\launcher.exe", "launcher", true}};
        current.newIds = {"gos"};
        current.installedChecked = true;
    }
    // Hands out a copy, so a change to `current` reaches the screen only when the model asks
    // again, which `publish` brings about.
    ExceptionsScreenView view() const override { return current; }
    const VpnExceptionsCatalog& catalog() const override { return cat; }
    // Together with the two rule sets below this describes a connected session in which rules are
    // wanted but none are in force yet: `desiredRules` names vk.com while `appliedRules` has no
    // value.
    VpnState vpnState() const override {
        VpnState s;
        s.connection = ConnectionStatus::connected;
        s.mode = VpnMode::gamingFirst;
        return s;
    }
    std::optional<VpnExceptionRules> desiredRules() const override { return VpnExceptionRules({"vk.com"}, {}, {}); }
    std::optional<VpnExceptionRules> appliedRules() const override { return std::nullopt; }
    // What the screen asked for; the view changes only when the test publishes one.
    std::vector<std::string> switched;
    // The callback the model hands over through `onChange`. It is empty until then, so a test
    // asserts it before calling it, and a second registration would take the place of the first.
    std::function<void()> publish;
    void onChange(std::function<void()> changed) override { publish = std::move(changed); }
    QCoro::Task<> load() override { co_return; }
    QCoro::Task<> setMasterOn(bool on) override {
        switched.push_back("master "s + (on ? "on" : "off"));
        co_return;
    }
    QCoro::Task<> setServiceOn(std::string id, bool on) override {
        switched.push_back(id + (on ? " on" : " off"));
        co_return;
    }
    QCoro::Task<> removeService(std::string id) override {
        switched.push_back("hide " + id);
        co_return;
    }
    QCoro::Task<> setSiteOn(std::string, bool) override { co_return; }
    QCoro::Task<> removeSite(std::string) override { co_return; }
    // Each typed address in turn; the answer to it is the next of `siteAnswers`, none once they run out.
    // While `storeBroken`, an address fails as a store that takes no write does, and is not counted.
    std::vector<std::string> typedSites;
    std::vector<std::optional<std::string>> siteAnswers;
    bool storeBroken = false;
    // The failure comes before the address is recorded, so a broken store leaves `typedSites`
    // alone. After that the count of typed addresses picks the answer: with one answer listed, the
    // first address gets siteAnswers[0] as its refusal, and the second finds 2 > 1 and gets no
    // value, which means it was accepted.
    QCoro::Task<std::optional<std::string>> addSite(std::string typed) override {
        // Thrown inside a coroutine, so it does not leave this call but comes out where the model
        // awaits the task. That is the path on which the dialog has to report a failed save.
        if (storeBroken) throw std::runtime_error("the settings could not be written");
        typedSites.push_back(std::move(typed));
        if (typedSites.size() > siteAnswers.size()) co_return std::nullopt;
        co_return siteAnswers[typedSites.size() - 1];
    }
    // The dialog "ДОБАВИТЬ ПРИЛОЖЕНИЕ" opens; without one every pick is a cancel. A picked program
    // joins the list as it is, named by its file.
    std::shared_ptr<ProgramFileDialog> programDialog;
    QCoro::Task<std::optional<std::string>> pickProgram() override {
        // The local copy lives in the coroutine's frame and keeps the dialog alive while the user
        // chooses, even if `programDialog` is given another value meanwhile.
        const std::shared_ptr<ProgramFileDialog> dialog = programDialog;
        if (!dialog) co_return std::nullopt;
        co_return co_await dialog->pickOne("Программа", "exe");
    }
    // The full path becomes the program's id and the file name without its extension its title: a
    // path ending in launcher.exe is shown as "launcher". `path` is copied and not moved, as the
    // title is still taken from it in the same expression. The list changes before `publish` runs,
    // because the model reads the view again from there. No value returned means no refusal.
    QCoro::Task<std::optional<std::string>> addProgram(std::string path) override {
        current.settings.apps.push_back({path, std::filesystem::path(path).stem().string(), true});
        if (publish) publish();
        co_return std::nullopt;
    }
    QCoro::Task<> setAppOn(std::string, bool) override { co_return; }
    QCoro::Task<> removeApp(std::string) override { co_return; }
    QCoro::Task<> reset() override {
        switched.push_back("reset");
        co_return;
    }
    QCoro::Task<> apply() override { co_return; }
};

// Everything a side screen's model stands on, signed in with a full subscription.
struct SideWorld {
    // Time moves only when a test advances this clock, so remaining days and dates come out the
    // same on every run. SideShell gives the same clock to its window, which keeps the models and
    // the dialogs on one time.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(*parseIsoDateTime("2026-03-08T09:00:00Z"));
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<QuietHost> host = std::make_shared<QuietHost>();
    std::shared_ptr<StubProfile> profile = std::make_shared<StubProfile>();
    // Looked up each time the cabinet asks for it. Without a value the diagnostics sheet shows its
    // "after the first connection" text; with one it offers the path and a copy button.
    std::optional<std::string> logPath;
    std::vector<std::string> copied;
    DeviceDescription pc{.name = "DESKTOP-7Q2", .system = "Windows 11 Version 23H2 (10.0.22631)", .architecture = "x86_64"};
    // Handed to the controller at the moment the exceptions model is made, so it has to be set
    // before that screen is opened. Setting it later changes nothing for a screen already open.
    std::shared_ptr<ProgramFileDialog> programDialog;  // what the exceptions screen picks programs with
    // Null until an exceptions screen has been made, and replaced by each further one. Tests check
    // it before looking inside, since other screens leave it empty.
    std::shared_ptr<StubExceptions> exceptions;        // the last exceptions screen's controller
    int cachesCleared = 0;

    SideWorld() {
        // With the offset of three hours the start of 09:00 UTC is noon local time, so a date
        // shown in local time differs from its UTC form.
        clock->setLocalOffset(3h);
        storage = std::make_shared<UserStorage>(
            syncWait(SettingsStore::open(std::make_shared<test::MemorySettingsBackend>())), clock);
        // These three values together make the account signed in: a chat id, the mark that it was
        // verified and a session token. `clearAccount` is the way back, used by the "SignedOut"
        // cases and by the local part of a logout. Tests that claim nobody was signed out compare
        // the chat id with this "123456".
        syncWait(storage->store().setString(std::string(storage_keys::kChatId), "123456"));
        syncWait(storage->store().setBool(std::string(storage_keys::kAccountVerified), true));
        syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), "tok"));
    }
    // The closure keeps a bare pointer to the world, so the world has to outlive every service and
    // model built from it. `storage` is read at each call and not when the closure is made, so
    // callers get the storage the world holds at that time.
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> source() {
        return [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
            std::shared_ptr<UserStorage> current = storage;
            co_return current;
        };
    }
    // What the screens were asked to do: the settings written, text copied, caches cleared and
    // the exceptions asked for.
    QStringList trace() const {
        QStringList out;
        const SettingsStore& store = storage->store();
        // Goes through every stored key, not a chosen few, so a press that writes something nobody
        // thought of still shows in the trace.
        for (const std::string& key : store.getKeys()) {
            // The store is asked for one type after another and the first that answers gives the
            // text. A value of a type not asked for leaves it empty, so the line still names the
            // key. A list is written as its length alone: three entries become "3 entries", and a
            // change that keeps the length looks the same.
            std::string value;
            if (const auto text = store.getString(key)) value = *text;
            else if (const auto flag = store.getBool(key)) value = *flag ? "true" : "false";
            else if (const auto number = store.getInt(key)) value = std::to_string(*number);
            else if (const auto list = store.getStringList(key)) value = std::to_string(list->size()) + " entries";
            out << QString::fromStdString(key + " = " + value);
        }
        for (const std::string& text : copied) out << QString::fromStdString("copied " + text);
        // Written even at zero, so two traces can be compared line by line and a cleared cache
        // shows as a changed number.
        out << QStringLiteral("caches cleared %1").arg(cachesCleared);
        if (exceptions) {
            for (const std::string& call : exceptions->switched) out << QString::fromStdString("exceptions " + call);
            for (const std::string& site : exceptions->typedSites) out << QString::fromStdString("site " + site);
        }
        return out;
    }
    // What a logout does here: the remote side agrees, switching the VPN off is done at once, and
    // the local step really clears the account in the storage. That is why a trace taken after a
    // logout differs from one taken before. The storage is passed by value, which keeps it alive
    // through the awaited clearing.
    AccountExitServices exit() {
        return {.storage = source(),
                .revokeRemote = [](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> { co_return true; },
                .switchVpnOff = []() -> QCoro::Task<> { co_return; },
                .logoutLocally = [](std::shared_ptr<UserStorage> s) -> QCoro::Task<> { co_await s->clearAccount(); },
                .clock = clock};
    }

    // Over `shown` when given (the shell's host of the screen), else over the quiet host.
    std::unique_ptr<QObject> model(const std::string& screen, std::shared_ptr<ScreenHost> shown = nullptr) {
        // The same expression serves all branches below. The recursive calls hand on `shown`
        // itself, so a null one falls back to the quiet host in the inner call.
        const std::shared_ptr<ScreenHost> screenHost = shown ? shown : host;
        // The gate asks for its two store screens by the names it gives its own states, while the
        // case table calls them "gift" and "storePass". Both ways lead to one model.
        if (screen == "giftVpnStart") return model("gift", shown);
        if (screen == "storePassStart") return model("storePass", shown);
        // The account is cleared before the model is built, because the model reads it while
        // loading. Cutting the last nine characters turns "settingsSignedOut" into "settings". The
        // world stays signed out afterwards, also for screens made later from it.
        if (screen == "settingsSignedOut" || screen == "cabinetSignedOut") {
            syncWait(storage->clearAccount());
            return model(screen.substr(0, screen.size() - std::string("SignedOut").size()), shown);
        }
        if (screen == "settings") {
            SettingsScreenServices s{
                .storage = source(),
                .reloadStorage = [] {},
                .applySound = [](bool) -> QCoro::Task<> { co_return; },
                .showTestNotice = [] {},
                .notificationsGranted = []() -> QCoro::Task<bool> { co_return true; },
                .clearHistory = [this]() -> QCoro::Task<> {
                    // Stands for the whole removal of cached data, so a test sees from the count
                    // whether a confirmation was acted on, and how often.
                    ++cachesCleared;
                    co_return;
                },
                .exceptionsEligible = [](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> { co_return true; },
                .refreshExceptions = [](std::shared_ptr<UserStorage>, std::chrono::seconds) -> QCoro::Task<bool> {
                    co_return false;
                },
                .exit = exit(),
                .privacyUrl = "https://veltrix.localhost/privacy",
                .ipCheckUrl = "https://trace.localhost/cdn-cgi/trace"};
            auto m = std::make_unique<SettingsScreenModel>(s, screenHost);
            // Waits until the settings are read, so the model is handed out with its switches set
            // and the first frame already shows them. The cabinet, the lists and the referral
            // model below are loaded in the same way.
            syncWait(*clock, m->bootstrap());
            return m;
        }
        if (screen == "cabinet") {
            PersonalCabinetServices s{.storage = source(),
                                      .reloadStorage = [] {},
                                      .status = [this]() -> QCoro::Task<std::optional<CabinetStatus>> {
                                          // The end is worked out from the clock at each call: 3
                                          // days and 2 hours ahead. The two extra hours keep the
                                          // remainder above three full days; an end at exactly
                                          // three days would drop below them with the first second
                                          // that passes.
                                          co_return CabinetStatus{CabinetTier::full, std::nullopt,
                                                                  clock->utcNow() + 3 * 24h + 2h, false};
                                      },
                                      .logPath = [this]() -> QCoro::Task<std::optional<std::string>> {
                                          std::optional<std::string> path = logPath;
                                          co_return path;
                                      },
                                      .device = pc,
                                      .clock = clock,
                                      .exit = exit(),
                                      .copyText = [this](std::string text) { copied.push_back(std::move(text)); },
                                      .supportLines = [] {
                                          // Short ready-made lines for the support sheet. The
                                          // sheet test looks for the version line word for word,
                                          // so the two have to change together.
                                          return std::vector<std::string>{"Подписка: Full VPN", "Версия: 0.4.14",
                                                                          "Платформа: Windows"};
                                      },
                                      .supportUrl = "https://messenger.localhost/bot?start=support"};
            auto m = std::make_unique<PersonalCabinetModel>(s, screenHost);
            syncWait(*clock, m->refresh());
            return m;
        }
        // The device list and the subscription history take the same services; which of the two
        // models is made decides the call that follows. Both read `times` from the shared profile
        // while they load.
        const ProfileScreenServices profileServices{.storage = source(), .profile = profile, .device = pc, .clock = clock};
        if (screen == "devices") {
            auto m = std::make_unique<MyDevicesModel>(profileServices);
            syncWait(*clock, m->load());
            return m;
        }
        if (screen == "history") {
            auto m = std::make_unique<SubscriptionHistoryModel>(profileServices);
            syncWait(*clock, m->load());
            return m;
        }
        if (screen == "notifications") {
            auto m = std::make_unique<NotificationSettingsModel>(NotificationSettingsServices{source(), profile}, screenHost);
            syncWait(*clock, m->load());
            return m;
        }
        if (screen == "exceptions") {
            // A new controller per screen, so nothing asked of an earlier one is counted again.
            // The world keeps one reference and the model another, which lets a test look at the
            // requests after the screen has gone.
            exceptions = std::make_shared<StubExceptions>();
            exceptions->programDialog = programDialog;
            return std::make_unique<ExceptionsScreenModel>(exceptions, screenHost);
        }
        if (screen == "referral") {
            // Copying and the guide are left as empty functions, as the tests read this screen's
            // texts, bars and sheets and follow neither of those two.
            auto m = std::make_unique<ReferralScreenModel>(
                ReferralScreenServices{.storage = source(), .profile = profile, .clock = clock, .copyText = {}, .guide = {}}, screenHost);
            syncWait(*clock, m->load());
            return m;
        }
        if (screen == "guide") {
            // The guide is read from the source tree, by a path the build passes in as
            // VX_SOURCE_DIR, so the screen is drawn with the real text and not with a shortened
            // sample.
            std::ifstream file(VX_SOURCE_DIR "/assets/referral/referral_guide_v1.json");
            std::stringstream text;
            text << file.rdbuf();
            return std::make_unique<ReferralGuideModel>(ReferralGuide::parse(text.str()), false);
        }
        if (screen == "gift" || screen == "storePass") {
            const StoreStartKind kind = screen == "gift" ? StoreStartKind::gift : StoreStartKind::storePass;
            auto m = std::make_unique<StoreStartModel>(
                kind, "https://store.game.localhost/", StoreStartModel::Services{.open = {}, .clearIntent = [] {}}, screenHost);
            // Pressed once before the screen is shown: with no way to connect, the model answers
            // with its note, and the case table expects that `storeNote` to be visible. Without
            // this call the screen would open without a note, as the store-pass screen does in the
            // gate test.
            m->connectAndOpen();
            return m;
        }
        // A name none of the branches knows. The test that goes through the case table asserts the
        // model first, so a misspelt entry fails there by name.
        return nullptr;
    }
};

// One row of the table behind both the loading test and the press-every-control test. `name` does
// three jobs: it picks the model in SideWorld::model, and it becomes part of the test's name and
// of the picture's file name, so it has to be unique and made of letters, digits or underscores.
struct ScreenCase {
    const char* name;
    const char* qml;
    std::vector<const char*> texts;  // object names that must be visible
    // Properties given to the page when it is created, next to its model. The two lists share one
    // page and differ only here, by title and by the `history` flag.
    QVariantMap extra;
    std::vector<const char*> absent = {};  // object names that must not be shown
    // The two store screens have no bar at the top, so the checks of its title are skipped for
    // them.
    bool appBar = true;
};

// The middle of a text's letters in the window, wherever its alignment puts them in its box.
qreal lettersCentre(QQuickItem* text) {
    // The item can be much wider than its letters, so the place of the letters is worked out from
    // the alignment. With a box of 200 and letters of 80 the left edge is at 0, 60 or 120, and the
    // middle at 40, 100 or 160, for left, centre and right. An alignment other than these counts
    // as left.
    const qreal letters = text->property("contentWidth").toReal();
    // The effective alignment is the one after mirroring for right-to-left layouts, which can
    // differ from the one the page asked for.
    const int alignment = text->property("effectiveHorizontalAlignment").toInt();
    qreal left = 0;
    if (alignment == Qt::AlignHCenter) left = (text->width() - letters) / 2;
    if (alignment == Qt::AlignRight) left = text->width() - letters;
    return text->mapToScene(QPointF(left + letters / 2, 0)).x();
}

const std::vector<ScreenCase>& screenCases() {
    // Built at the first call and shared afterwards. The test suites ask for its size while the
    // program is still setting up its globals; a static inside the function is ready by then
    // whichever comes first, which a plain global in another place would not promise.
    static const std::vector<ScreenCase> cases = {
        {"settings", "settings/SettingsScreen.qml", {"soundTile", "exceptionsTile", "logoutButton", "ipCheckTile"}, {}},
        {"cabinet", "cabinet/PersonalCabinetScreen.qml", {"profileHeader", "subscriptionCard", "cabinetLogout"}, {}, {"headerConnect"}},
        {"cabinetSignedOut", "cabinet/PersonalCabinetScreen.qml", {"headerConnect"}, {}, {"cabinetLogout"}},
        {"settingsSignedOut", "settings/SettingsScreen.qml", {"loginButton"}, {}, {"logoutButton"}},
        {"devices", "devices/ProfileListScreen.qml", {}, {{"title", "Мои устройства"}}},
        {"history", "devices/ProfileListScreen.qml", {}, {{"title", "История подписки"}, {"history", true}}},
        {"notifications", "notifications/NotificationSettingsScreen.qml", {"marketingTile"}, {}},
        {"exceptions", "exceptions/VpnExceptionsScreen.qml", {"masterTile", "statusPanel", "serviceSearch"}, {}},
        {"referral", "referral/ReferralScreen.qml", {"guideEntry", "balanceCard"}, {}},
        {"guide",
         "referral/ReferralGuideScreen.qml",
         {"duplicateRuleCard"},
         {{"assetsBase", QUrl::fromLocalFile(VX_GUIDE_PICTURES_BASE "/")}}},
        {"gift", "store_start/StoreStartScreen.qml", {"storeNote", "storeOnly"}, {}, {}, false},
        {"storePass", "store_start/StoreStartScreen.qml", {"storeNote", "storeOnly"}, {}, {}, false},
    };
    return cases;
}

// One screen at one window size each, so a slow machine keeps every case well inside its limit.
class EachSideScreen : public ::testing::TestWithParam<std::tuple<std::size_t, QSize>> {};

// The order of the locals matters: the world, then the model, then the window. They are destroyed
// in reverse, so the page goes before the model it is bound to, and the model before the clock and
// storage it uses.
TEST_P(EachSideScreen, LoadsOverItsModel) {
    const ScreenCase& c = screenCases()[std::get<0>(GetParam())];
    const QSize size = std::get<1>(GetParam());
    SideWorld world;
    std::unique_ptr<QObject> model = world.model(c.name);
    ASSERT_TRUE(model) << c.name;
    test::ScreenHarness harness(size);
    // A copy, because the table's entry is shared by all the tests and must not end up holding a
    // pointer to this test's model.
    QVariantMap properties = c.extra;
    properties.insert(QStringLiteral("model"), QVariant::fromValue(model.get()));
    QQuickItem* screen = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/") + QString::fromUtf8(c.qml)), properties);
    ASSERT_TRUE(screen) << c.name;
    // Bindings, layout and the first frame have to be finished before anything is looked up, as
    // the checks below concern what is visible and where it stands.
    harness.settle();
    for (const char* name : c.texts) EXPECT_TRUE(harness.find(QString::fromUtf8(name))) << c.name << " " << name;
    for (const char* name : c.absent) EXPECT_FALSE(harness.find(QString::fromUtf8(name))) << c.name << " " << name;
    if (c.appBar) {
        QQuickItem* title = harness.find(QStringLiteral("appBarTitle"));
        ASSERT_TRUE(title) << c.name;
        EXPECT_FALSE(title->property("truncated").toBool()) << c.name;
        // The title has to sit in the middle of the window and not merely of the space the bar
        // leaves it: at 240 in a window of 480 and at 190 in one of 380, within a pixel. A button
        // on one side of the bar must not push it away.
        EXPECT_NEAR(lettersCentre(title), size.width() / 2.0, 1.0) << c.name << " title centred";
    }
    // Gives names such as "settings_480x720", so the pictures of the two sizes do not overwrite
    // each other.
    const std::string shot = std::string(c.name) + "_" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    harness.screenshot(shot);
    // The end of a long column too, so every part of the screen is looked at.
    if (QQuickItem* column = harness.find(QStringLiteral("sideColumn"))) {
        // How far the column can scroll. With 1000 of content in a view of 600 that is 400, and
        // the second picture shows the last 600. Content that fits gives zero or less, and then
        // the first picture already shows everything.
        const qreal end = column->property("contentHeight").toReal() - column->height();
        if (end > 0) {
            column->setProperty("contentY", end);
            harness.settle();
            harness.screenshot(shot + "_end");
        }
    }
}

// Twelve screens at two sizes make 24 separate tests. The name function has to give each pair its
// own name, here "devices_380x560" for example, since duplicate names are not accepted.
INSTANTIATE_TEST_SUITE_P(
    SideScreens, EachSideScreen,
    ::testing::Combine(::testing::Range<std::size_t>(0, screenCases().size()),
                       ::testing::Values(QSize(480, 720), QSize(380, 560))),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, QSize>>& info) {
        const QSize size = std::get<1>(info.param);
        return std::string(screenCases()[std::get<0>(info.param)].name) + "_" + std::to_string(size.width()) + "x" +
               std::to_string(size.height());
    });

// What lies at the bottom of the shell. The plain base is an empty item, so a test sees the pushed
// pages alone; the gate base puts the RootGate there, which shows a screen of its own according to
// the model registered as "Gate".
const char* const kPlainBase = "import QtQuick\nItem {}\n";
const char* const kGateBase = "import QtQuick\nimport \"qrc:/Veltrix/gate\"\nRootGate {}\n";

// The application shell over a world's side screens, on `base` (QML text) with `gate` as the gate's
// model; `made` lists the screens asked for.
struct SideShell {
    // Members are set up in the order they are declared, so the window exists before the screen
    // factory that refers to it. The world is kept by reference and has to outlive the shell.
    explicit SideShell(SideWorld& world, const char* base = kPlainBase, QSize size = {480, 720})
        : harness(size, world.clock),
          screens(
              [&world, this](const QString& name, const QVariantMap&,
                             std::shared_ptr<ui::ShellScreenHost> host) -> QObject* {
                  // Each request is noted before the model is made, so `made` also shows that a
                  // page one returns to is not made a second time.
                  made.push_back(name);
                  // `release` passes the model on as a bare pointer, so the caller and not the
                  // world owns it from here. It is deleted with the page that asked for it.
                  return world.model(name.toStdString(), std::move(host)).release();
              },
              [this] { return std::make_shared<ui::ShellScreenHost>(harness.services(), nullptr, nullptr); }) {
        // Both objects are registered by address before the shell's QML is loaded, because the
        // pages look them up by these names while they are being created. The struct has to stay
        // in place as long as the window uses them.
        harness.services().addSingleton("SideScreens", &screens);
        harness.services().addSingleton("Gate", &gate);
        // Given the engine as parent, so the component lives as long as the engine that runs it
        // and needs no owner here. The address passed with the text is what its relative imports
        // would be resolved against.
        auto* bottom = new QQmlComponent(&harness.engine(), &harness.engine());
        bottom->setData(base, QUrl(QStringLiteral("qrc:/Veltrix/test/")));
        loaded = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml")),
                              {{QStringLiteral("baseScreen"), QVariant::fromValue(bottom)}}) != nullptr;
        harness.settle();
    }

    test::ScreenHarness harness;
    std::vector<QString> made;
    ui::SideScreens screens;
    ui::RootGate gate;
    // A constructor cannot use a fatal test assertion, so the result is kept and each test asserts
    // it before going on.
    bool loaded = false;
};

// The login screens the gate shows for a link, over the world's account; `clearLink` is what
// clearing the link's intent does.
struct GateLogins {
    // The factory makes a new host for each login screen it opens and is registered under the name
    // the gate's QML asks for. It is registered by address, so this object has to live as long as
    // screens can still be opened.
    GateLogins(SideWorld& world, test::ScreenHarness& harness, std::function<void()> clearLink)
        : factory(services(world, std::move(clearLink)),
                  [&harness] { return std::make_shared<ui::ShellScreenHost>(harness.services(), nullptr, nullptr); }) {
        harness.services().addSingleton("LoginScreens", &factory);
    }
    static LoginViewModel::Services services(SideWorld& world, std::function<void()> clearLink) {
        LoginViewModel::Services login;
        login.auth = std::make_shared<test::FakeLoginService>();
        login.storage = world.source();
        // Two ways to the same storage: one is awaited, the other answers at once with what is
        // already loaded. Both refer to the world and read its current pointer at the time of the
        // call.
        login.loadedStorage = [&world] { return world.storage; };
        login.reloadStorage = [] {};
        login.clearLoginLink = std::move(clearLink);
        login.connection = std::make_shared<test::FakeConnection>();
        return login;
    }
    ui::LoginScreenFactory factory;
};

// Every enabled control of every side screen pressed once, each in a fresh world, in the shell
// over the gate as the product shows it: confirmations answer through the shell's own dialogs,
// the exceptions screen picks its programs with the toolkit's file dialog over the window, and a
// login link may come while any dialog is open.
class EverySideScreenControl : public ::testing::TestWithParam<std::size_t> {};

// Gives the shared press-every-control routine four things for one screen: how to build a fresh
// shell, how to let a login link arrive, which screen must then be in front, and how to describe
// what was done. The routine returns one line per control that left something wrong, so a single
// run names all of them.
TEST_P(EverySideScreenControl, LeavesWhatEachPressShould) {
    const ScreenCase& c = screenCases()[GetParam()];
    const std::string name = c.name;
    // Everything one press needs, in one object that is thrown away afterwards. The members are
    // declared from the ground up: the world first, then the model of a picture page, the shell
    // and what watches it.
    struct Loaded {
        explicit Loaded(const std::string& screen) : shell(signedOut(world, screen), kGateBase) {}
        static SideWorld& signedOut(SideWorld& world, const std::string& screen) {
            // The length is compared first because `substr` with a start below zero wraps round to
            // a huge one and throws: "gift" has four letters and 4 - 9 would do just that.
            if (screen.size() > 9 && screen.substr(screen.size() - 9) == "SignedOut")
                syncWait(world.storage->clearAccount());
            return world;
        }
        ~Loaded() { shell.harness.unload(); }  // no screen outlives its model
        SideWorld world;
        std::unique_ptr<QObject> pictured;  // the model of a screen pushed without its page
        SideShell shell;
        GateLogins logins{world, shell.harness, [] {}};
        ui::GateInFront inFront{shell.gate, shell.harness.services().navigator()};
    };
    std::shared_ptr<Loaded> current;
    test::SmokeWorld smoke;
    smoke.make = [&current, &c, name]() -> std::shared_ptr<test::ScreenHarness> {
        // The world of the previous press is let go before the next is built, so two shells of
        // this test are not kept side by side.
        current.reset();
        auto loaded = std::make_shared<Loaded>(name);
        test::ScreenHarness& harness = loaded->shell.harness;
        // Needs the engine and the window, so it can be made only now. It still comes before the
        // screen is opened, which is when the exceptions controller takes it over.
        loaded->world.programDialog = std::make_shared<ui::FilePickerProgramDialog>(
            std::make_shared<ui::QuickFilePicker>(&harness.engine(), &harness.window()));
        ui::RootGateInputs inputs;
        // The two store screens belong to the gate and are not pushed: setting their intent makes
        // the gate show them at the base of the shell. The other screens leave the inputs empty
        // and are opened on top.
        if (name == "gift") inputs.giftIntent = true;
        if (name == "storePass") inputs.storePassIntent = true;
        loaded->shell.gate.setInputs(inputs);
        harness.settle();
        std::string screen = name;
        // The world is signed out already, so the page is opened under its plain name. Asking for
        // it with the suffix would clear the account a second time.
        if (screen.size() > 9 && screen.substr(screen.size() - 9) == "SignedOut") screen.resize(screen.size() - 9);
        // The guide is opened straight from its QML file, since its page needs the folder of its
        // pictures as a property. Its model has no owner in that case and is kept in `pictured`.
        if (c.extra.contains(QStringLiteral("assetsBase"))) {
            // Its pictures come from the source tree, not from the product's resources.
            loaded->pictured = loaded->world.model(screen);
            QVariantMap properties = c.extra;
            properties.insert(QStringLiteral("model"), QVariant::fromValue(loaded->pictured.get()));
            harness.services().navigator().open(
                QUrl(QStringLiteral("qrc:/Veltrix/screens/") + QString::fromUtf8(c.qml)), properties);
        } else if (name != "gift" && name != "storePass") {
            harness.services().navigator().open(ui::SideScreens::kPage,
                                                {{QStringLiteral("screenName"), QString::fromStdString(screen)}});
        }
        harness.settle();
        current = loaded;
        // Shares ownership of the whole `Loaded` while pointing at the window inside it. As long
        // as the routine holds the window, the world, models and gate around it stay alive too.
        return std::shared_ptr<test::ScreenHarness>(loaded, &harness);
    };
    smoke.link = [&current] {
        // Starts from the gate's present inputs and drops both store intents, so that the login
        // code is the one thing left for the gate to show. Otherwise a link arriving over the gift
        // screen could leave that screen in front.
        ui::RootGateInputs link = current->shell.gate.inputs();
        link.giftIntent = link.storePassIntent = false;
        link.loginLinkCode = "222222";
        current->shell.gate.setInputs(link);
    };
    smoke.linkScreen = QStringLiteral("loginScreen");
    // Can be asked for while no world is loaded, and then gives an empty list instead of reading
    // through a null pointer.
    smoke.trace = [&current] { return current ? current->world.trace() : QStringList(); };
    const QStringList failures = test::pressEveryControl(smoke);
    // The last world is taken down before the result is judged, so trouble while closing it shows
    // within this test as well.
    current.reset();
    EXPECT_TRUE(failures.isEmpty()) << c.name << ":\n" << failures.join(QStringLiteral("\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(SideScreens, EverySideScreenControl, ::testing::Range<std::size_t>(0, screenCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(screenCases()[info.param].name);
                         });

// The add-site dialog keeps the user's text and shows a refusal in red until an address is taken.
class SideScreensAtSize : public ::testing::TestWithParam<QSize> {};

// Walks one dialog through four answers: refused, not saved, accepted and cancelled. After each it
// checks three things together, that the dialog is open or closed, what the hint says and what is
// left in the field. The field and the hint are looked up once and used for the first three
// answers, which works because the dialog stays the same object.
TEST_P(SideScreensAtSize, TheAddSiteDialogStaysOpenUntilAnAddressIsTaken) {
    const QSize size = GetParam();
    auto source = std::make_shared<StubExceptions>();
    // One refusal for the first address; as no further answer is listed, the next address that
    // gets through is accepted.
    source->siteAnswers = {"IP-адреса добавлять нельзя — только адрес сайта."};
    ExceptionsScreenModel model(source, std::make_shared<QuietHost>());
    test::ScreenHarness harness(size);
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    const std::string shot = "exceptions_site_dialog_" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    QQuickItem* field = harness.find(QStringLiteral("siteField"));
    ASSERT_TRUE(field) << "the dialog opens";
    // One text serves as help and as error. A refusal changes its words and its colour, which is
    // why both are compared each time.
    QQuickItem* hint = harness.find(QStringLiteral("siteHint"));
    EXPECT_EQ(hint->property("text").toString(), QString::fromUtf8("Сайт и все его поддомены пойдут напрямую."));
    harness.screenshot(shot);

    field->setProperty("text", QStringLiteral("1.2.3.4"));
    harness.clock().advance(1s);  // the dialog's buttons take no press while it has just opened
    ASSERT_TRUE(harness.click(QStringLiteral("siteAdd")));
    ASSERT_TRUE(harness.find(QStringLiteral("siteField"))) << "a refusal keeps the dialog open";
    EXPECT_EQ(hint->property("text").toString(), QString::fromUtf8("IP-адреса добавлять нельзя — только адрес сайта."));
    EXPECT_EQ(hint->property("color").value<QColor>(), QColor(QStringLiteral("#FF3A5F")));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("1.2.3.4"));
    harness.screenshot(shot + "_refused");

    // A store that does not take the address: the dialog stays with the text and says so.
    source->storeBroken = true;
    field->setProperty("text", QStringLiteral("Example.org"));
    harness.clock().advance(1s);  // the next try, not a double click
    ASSERT_TRUE(harness.click(QStringLiteral("siteAdd")));
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("siteField"))) << "a failed save keeps the dialog open";
    // The model's own constant is compared here, so the wording can change in one place. The two
    // texts above are written out instead, as one comes from the test's answer and the other from
    // the page.
    EXPECT_EQ(hint->property("text").toString(), QString::fromUtf8(ExceptionsScreenModel::kSaveFailed));
    EXPECT_EQ(hint->property("color").value<QColor>(), QColor(QStringLiteral("#FF3A5F")));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Example.org"));
    harness.screenshot(shot + "_not_saved");

    // The text is still in the field from the failed try and is sent again without typing.
    source->storeBroken = false;
    harness.clock().advance(1s);  // the next try, not a double click
    ASSERT_TRUE(harness.click(QStringLiteral("siteAdd")));
    EXPECT_FALSE(harness.find(QStringLiteral("siteField"))) << "an accepted address closes the dialog";
    // Two entries for three presses: the try that failed in the store was not recorded. The
    // capital letter is kept, so the field passes on the address untouched.
    EXPECT_EQ(source->typedSites, (std::vector<std::string>{"1.2.3.4", "Example.org"})) << "sent as typed";

    // Opened again, it starts empty and without the old refusal.
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    ASSERT_TRUE(harness.find(QStringLiteral("siteField")));
    EXPECT_EQ(harness.find(QStringLiteral("siteField"))->property("text").toString(), QString());
    EXPECT_EQ(harness.find(QStringLiteral("siteHint"))->property("text").toString(),
              QString::fromUtf8("Сайт и все его поддомены пойдут напрямую."));
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("siteCancel")));
    EXPECT_FALSE(harness.find(QStringLiteral("siteField")));
    EXPECT_EQ(source->typedSites.size(), 2u) << "cancel adds nothing";
}

// What a link that arrives while a side screen has something open leaves: the gate's login screen
// in front with nothing over it, the flow that asked answered as cancelled, and what was typed
// said not to be added.
struct Interrupted {
    const char* name;
    // A case can build a stack several pages deep. The reset case pushes three, so the link has to
    // clear all of them and not just the page that owns the dialog.
    std::vector<const char*> screens;  // pushed in turn; the last one opens what the link meets
    const char* screenObject;
    const char* opens;
    // Tells the test which sign to look for before the link comes, so that it does not pass merely
    // because nothing was open.
    enum Kind { confirmation, picker, siteDialog } kind;
    std::string draft = {};  // typed into the site dialog
    // Set for the site dialog alone. For a confirmation or the picker nothing typed is lost, and
    // the test then expects no snack bar at all.
    std::string snack = {};  // what the login screen is told about it
};

// A paste far longer than any address, with spaces where a line can wrap.
std::string longPaste() {
    // Each piece is 21 characters with its space. The loop stops at the first length of 5000 or
    // more: 238 pieces give 4998, so 239 are used and the text is 5019 long.
    std::string paste;
    while (paste.size() < 5000) paste += "my-game-site.example ";
    return paste;
}

const std::vector<Interrupted>& interruptedCases() {
    // The long draft is expected to be cut for the snack: its first 59 characters and an ellipsis,
    // 60 in all. Two whole pieces take 42 of them and 17 of the third follow, so the shown part
    // ends in "my-game-site.exam".
    static const std::vector<Interrupted> cases = {
        {"clear_cache", {"settings"}, "settingsScreen", "clearCacheButton", Interrupted::confirmation},
        {"cabinet_logout", {"cabinet"}, "personalCabinetScreen", "cabinetLogout", Interrupted::confirmation},
        {"exceptions_reset",
         {"cabinet", "settings", "exceptions"},
         "vpnExceptionsScreen",
         "resetButton",
         Interrupted::confirmation},
        {"program_picker", {"settings", "exceptions"}, "vpnExceptionsScreen", "addProgramButton", Interrupted::picker},
        {"add_site",
         {"exceptions"},
         "vpnExceptionsScreen",
         "addSiteButton",
         Interrupted::siteDialog,
         "my-game-site.example",
         "Сайт «my-game-site.example» не добавлен."},
        {"add_site_long_draft",
         {"exceptions"},
         "vpnExceptionsScreen",
         "addSiteButton",
         Interrupted::siteDialog,
         longPaste(),
         "Сайт «" + longPaste().substr(0, 59) + "…» не добавлен."},
    };
    return cases;
}

// The toolkit's file dialog while it shows in the window.
QObject* shownFileDialog(QQuickWindow& window) {
    // Searches the window's objects at every depth, as the dialog hangs below an item of its own
    // and not directly under the window. The class is not part of the toolkit's public headers, so
    // it is recognised by name.
    for (QObject* object : window.findChildren<QObject*>()) {
        if (object->inherits("QQuickFileDialogImpl") && object->property("visible").toBool()) return object;
    }
    return nullptr;
}

class EachInterruptedDialog : public ::testing::TestWithParam<std::size_t> {};

// Three stages: bring something open over a stack of pages, let the link arrive through the gate's
// inputs, then check both what is shown and what was done. The second part matters as much as the
// first, since a dialog that closes as if it had been confirmed would look the same on the screen.
TEST_P(EachInterruptedDialog, ALinkLeavesItsScreenAloneInFront) {
    const Interrupted& c = interruptedCases()[GetParam()];
    SideWorld world;
    SideShell shell(world, kGateBase);
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;
    world.programDialog = std::make_shared<ui::FilePickerProgramDialog>(
        std::make_shared<ui::QuickFilePicker>(&harness.engine(), &harness.window()));
    ui::Navigator& navigator = harness.services().navigator();
    // Ties the gate to the navigator: when the gate gets something of its own to show, the pages
    // above it are taken away. It has to exist before the inputs change, or the login screen would
    // open beneath the pages.
    const ui::GateInFront inFront(shell.gate, navigator);
    const GateLogins logins(world, harness, [] {});
    // Settled after each push, so each page is complete and becomes the top one before the next
    // goes over it.
    for (const char* screen : c.screens) {
        navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QString::fromLatin1(screen)}});
        harness.settle();
    }
    ASSERT_TRUE(harness.find(QString::fromLatin1(c.screenObject)));
    ASSERT_TRUE(harness.clickScrolled(QString::fromLatin1(c.opens)));
    harness.settle();
    switch (c.kind) {
        // The opened thing is asserted before the link comes; a missed click would otherwise make
        // every check after it pass for nothing.
        case Interrupted::confirmation:
            ASSERT_TRUE(harness.find(QStringLiteral("dialogConfirm")));
            break;
        case Interrupted::picker:
            ASSERT_TRUE(shownFileDialog(harness.window()));
            break;
        case Interrupted::siteDialog:
            ASSERT_TRUE(harness.find(QStringLiteral("siteField")));
            harness.find(QStringLiteral("siteField"))->setProperty("text", QString::fromStdString(c.draft));
            break;
    }
    // There is a controller only if the case opened the exceptions screen. The number taken before
    // the link is compared afterwards, to see that a picker taken away did not add a program.
    const std::size_t appsBefore = world.exceptions ? world.exceptions->current.settings.apps.size() : 0;

    ui::RootGateInputs link;
    link.loginLinkCode = "222222";
    shell.gate.setInputs(link);
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("loginScreen")));
    // Zero pages above the base means that the whole stack went, including pages which had nothing
    // open themselves.
    EXPECT_EQ(navigator.depth(), 0);
    EXPECT_FALSE(harness.find(QString::fromLatin1(c.screenObject)));
    EXPECT_EQ(test::shownPopups(harness.window()), QStringList()) << "nothing stands over the link's screen";
    EXPECT_TRUE(harness.services().dialogs().current().isEmpty()) << "no confirmation waits for a screen that is gone";
    EXPECT_FALSE(shownFileDialog(harness.window()));
    harness.screenshot("link_over_" + std::string(c.name));

    // Nothing acted for the screens that went.
    EXPECT_EQ(world.cachesCleared, 0);
    EXPECT_EQ(world.storage->account().chatId(), "123456") << "still signed in";
    if (world.exceptions) {
        // An empty list shows that neither a switch nor the reset was asked for. The reset case
        // would leave "reset" here if its confirmation had been answered with yes.
        EXPECT_EQ(world.exceptions->switched, std::vector<std::string>{});
        EXPECT_EQ(world.exceptions->current.settings.apps.size(), appsBefore);
        EXPECT_EQ(world.exceptions->typedSites, std::vector<std::string>{});
    }
    QQuickItem* snack = harness.find(QStringLiteral("snackBarText"));
    if (c.kind == Interrupted::siteDialog) {
        ASSERT_TRUE(snack) << "what was typed is not dropped without a word";
        EXPECT_EQ(snack->property("text").toString().toStdString(), c.snack);
        const QQuickItem* bar = harness.find(QStringLiteral("snackBar"));
        // The bar's corners are taken to window coordinates and have to lie inside the window.
        // With the draft of over 5000 characters, a bar that grew with its text would run over the
        // edge.
        const QRectF shown = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_TRUE(QRectF(0, 0, harness.window().width(), harness.window().height()).contains(shown))
            << "the snack bar fits inside the window: " << shown.y() << " to " << shown.bottom();
    } else {
        // The text after the check is put together only when the check fails, and it fails only
        // with a snack bar present, so the pointer is not null when it is read.
        EXPECT_FALSE(snack) << snack->property("text").toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SideScreens, EachInterruptedDialog,
                         ::testing::Range<std::size_t>(0, interruptedCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(interruptedCases()[info.param].name);
                         });

// A screen that leaves takes what it opened over the window at once, not once its exit transition
// has ended, wherever it declared it: a sheet of the cabinet, and a fixture screen's popup of its
// own, one in a repeated delegate and a dialog in a list's delegate.
TEST(SideScreens, AScreenThatLeavesTakesItsPopupsAtOnce) {
    // A page whose popups open as soon as they are made. The three sit at different depths:
    // directly in the page, in an item made by a Repeater and in a row made by a ListView. The
    // latter two are not reached through the page's own declared children.
    const char* const fixture = R"(import QtQuick
import QtQuick.Controls
Item {
    objectName: "popupsScreen"
    Popup { objectName: "ownPopup"; Component.onCompleted: open() }
    Repeater { model: 1; delegate: Item { Popup { objectName: "repeatedPopup"; Component.onCompleted: open() } } }
    ListView {
        width: 100; height: 100; model: 1
        delegate: Item {
            width: 10; height: 10
            Dialog {
                objectName: "delegateDialog"
                Component.onCompleted: open()
            }
        }
    }
})";
    const test::TempFolder folder;
    const std::filesystem::path file = folder.path() / "PopupsScreen.qml";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the page is loaded from it.
    std::ofstream(file) << fixture;
    // Four rounds: leaving by the ordinary way back and by force, each with the cabinet's sheet
    // and with the page written above. Each builds its own world, so one that fails leaves nothing
    // behind for the next.
    for (const bool forced : {false, true}) {
        for (const bool cabinet : {true, false}) {
            SCOPED_TRACE(std::string(forced ? "forced" : "back") + (cabinet ? " / cabinet sheet" : " / fixture"));
            SideWorld world;
            SideShell shell(world, kGateBase);
            ASSERT_TRUE(shell.loaded);
            test::ScreenHarness& harness = shell.harness;
            ui::Navigator& navigator = harness.services().navigator();
            if (cabinet) {
                navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("cabinet")}});
                harness.settle();
                ASSERT_TRUE(harness.clickScrolled(QStringLiteral("diagnosticsButton")));
                harness.settle();
                ASSERT_TRUE(harness.find(QStringLiteral("logPathText")));
            } else {
                navigator.open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
                harness.settle();
                ASSERT_TRUE(harness.find(QStringLiteral("popupsScreen")));
                // Exactly three, so that a popup which did not open is noticed here and does not
                // count as one that went away in time.
                ASSERT_EQ(test::shownPopups(harness.window()).size(), 3);
            }
            ASSERT_FALSE(test::shownPopups(harness.window()).isEmpty());
            ASSERT_TRUE(forced ? navigator.forcePop() : navigator.pop());
            // One round of events and no settling: settling would let the exit transition end, and
            // the popups would be gone by then in any case. The check has to come while the page
            // is still leaving.
            QCoreApplication::processEvents();
            EXPECT_EQ(test::shownPopups(harness.window()).join(QStringLiteral("; ")).toStdString(), "")
                << "nothing stays over the screen beneath";
        }
    }
}

// Scrolls the side column until `item` sits in its upper third.
void showInColumn(test::ScreenHarness& harness, QQuickItem* item) {
    QQuickItem* column = harness.find(QStringLiteral("sideColumn"));
    // Does nothing without a column or an item, so the lookups can be passed straight in. A test
    // that depends on the item has to check it itself.
    if (!column || !item) return;
    auto* content = qvariant_cast<QQuickItem*>(column->property("contentItem"));
    // The largest scroll position, or zero for content that fits. The lower bound also keeps the
    // clamp below valid, as its upper limit must not be less than its lower one.
    const qreal most = std::max<qreal>(0, column->property("contentHeight").toReal() - column->height());
    const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    // Puts the item a third of the view below the top edge, within what the column can scroll. In
    // a view of 600 with a limit of 700, an item at 500 gives 300, one at 100 gives 0 instead of
    // -100, and one at 1000 gives 700 instead of 800.
    column->setProperty("contentY", std::clamp<qreal>(top - column->height() / 3, 0, most));
    harness.settle();
}

// The form "480x720" is used for the pictures' names and for the trace of a failing size.
std::string sizeName(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// The exceptions screen over a stub controller, in a window of the given size.
struct ExceptionsWindow {
    explicit ExceptionsWindow(QSize size) : harness(size) {
        loaded = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml")),
                              {{QStringLiteral("model"), QVariant::fromValue(&model)}}) != nullptr;
    }
    // Declared before the window on purpose: the members are destroyed from the last to the first,
    // so the page goes before its model and the model before the controller. The constructor names
    // the window alone, but these two are set up ahead of it.
    std::shared_ptr<StubExceptions> source = std::make_shared<StubExceptions>();
    ExceptionsScreenModel model{source, std::make_shared<QuietHost>()};
    test::ScreenHarness harness;
    bool loaded = false;
};

// The exceptions screen in the application shell, its programs picked with the toolkit's file
// dialog made from `dialog` in the window's engine.
struct ProgramPickerWindow {
    // The window is created first and held by pointer, because the model's host needs its services
    // while the members are being set up. `harness` is a shorter name for the same window and must
    // not be used once `holder` has let go.
    explicit ProgramPickerWindow(QUrl dialog = ui::QuickFilePicker::kDialog, QSize size = {480, 720})
        : holder(std::make_unique<test::ScreenHarness>(size)), harness(*holder) {
        // Takes the dialog's address from the caller, so a test can hand in a file that cannot be
        // loaded and see how the screen copes. It is set before the page opens and so is there for
        // the first pick.
        source->programDialog = std::make_shared<ui::FilePickerProgramDialog>(
            std::make_shared<ui::QuickFilePicker>(&harness.engine(), &harness.window(), std::move(dialog)));
        auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
        base->setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
        loaded = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml")),
                              {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}}) != nullptr;
        // Opened through the navigator and not as the base, so the page has a way back and the
        // depth tells whether it was left.
        harness.services().navigator().open(
            QUrl(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml")),
            {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        harness.settle();
    }
    // The toolkit's dialog while it is open, drawn in this window.
    QObject* openDialog() {
        for (QObject* object : harness.window().findChildren<QObject*>()) {
            if (object->inherits("QQuickFileDialogImpl") && object->property("visible").toBool()) return object;
        }
        return nullptr;
    }
    // The visible button of the open dialog with this text.
    QQuickItem* dialogButton(const QString& text) {
        // Goes depth first and skips whole branches that are hidden, so a button of a closed
        // dialog is not taken for an open one. The first match wins, which is enough as long as
        // the visible texts differ.
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            if (!item->isVisible()) return nullptr;
            if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) return item;
            for (QQuickItem* child : item->childItems()) {
                if (QQuickItem* found = walk(child)) return found;
            }
            return nullptr;
        };
        // Starts at the window's root, because an open dialog is drawn in the overlay and not
        // below the page that opened it.
        return walk(harness.window().contentItem());
    }
    // Clicks the middle of the item where it stands now. The place is worked out at the time of
    // the press, so the item must have come to rest.
    void press(QQuickItem* item) { harness.clickAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2))); }
    QStringList programTitles() const {
        QStringList titles;
        // Reads the titles from the model and not from the drawn tiles, so a tile scrolled out of
        // view is counted too.
        for (const QVariant& tile : model.property("programs").toList())
            titles << tile.toMap().value("title").toString();
        return titles;
    }

    // The window goes first, so that no screen outlives its model.
    ~ProgramPickerWindow() { holder.reset(); }

    // Left to itself the destructor would take down the model before the window, as the window is
    // declared first. That is why it is released by hand before the other members go.
    std::unique_ptr<test::ScreenHarness> holder;
    test::ScreenHarness& harness;
    std::shared_ptr<StubExceptions> source = std::make_shared<StubExceptions>();
    ExceptionsScreenModel model{source, std::make_shared<ui::ShellScreenHost>(harness.services(), nullptr, nullptr)};
    bool loaded = false;
};

// "ДОБАВИТЬ ПРИЛОЖЕНИЕ" opens the file dialog over the window, filtered to programs; the program
// chosen in it joins the list, and a cancel leaves the list as it was.
TEST(SideScreens, AddingAProgramOpensThePickerOverTheWindow) {
    test::TempFolder folder;
    // One file that fits the filter and one that does not, so the list shows whether the filter
    // works.
    for (const char* name : {"launcher.exe", "readme.txt"}) std::ofstream(folder.path() / name) << "MZ";
    ProgramPickerWindow window;
    ASSERT_TRUE(window.loaded);
    test::ScreenHarness& harness = window.harness;
    const QStringList before = window.programTitles();
    // The controller starts with one program of this very name. The one picked later gets the same
    // title, so from then on the two are told apart by their paths.
    ASSERT_EQ(before, QStringList{QStringLiteral("launcher")});

    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addProgramButton")));
    QObject* dialog = window.openDialog();
    ASSERT_TRUE(dialog) << "the picker shows in the screen's own window";
    // The controller passes a label and an extension, "Программа" and "exe", and the dialog has to
    // show them as one filter of the form "label (*.ext)". Equality with a list of one also means
    // that no "all files" entry is offered.
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{QString::fromUtf8("Программа (*.exe)")});
    // Points the dialog at the test's own folder. Wherever it would open by itself depends on the
    // machine, and so would the files listed there.
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
    // The folder is read in the background and takes real time, so the test goes on settling until
    // the first row exists, for up to 30 seconds.
    ASSERT_TRUE(test::eventually([&] { return harness.find(QStringLiteral("fileDialogDelegate0")) != nullptr; }, 30s,
                                 [&] { harness.settle(); }))
        << "the folder is listed";
    EXPECT_FALSE(harness.find(QStringLiteral("fileDialogDelegate1"))) << "only programs are offered";
    harness.screenshot("exceptions_program_picker_480x720");

    // Enough time is put between the clicks that the next one counts as a click of its own. The
    // first only marks the file, and the button confirms it.
    harness.pauseBeforeNextClick();
    window.press(harness.find(QStringLiteral("fileDialogDelegate0")));
    QQuickItem* open = window.dialogButton(QStringLiteral("Open"));
    ASSERT_TRUE(open);
    harness.pauseBeforeNextClick();
    window.press(open);
    EXPECT_FALSE(window.openDialog()) << "the dialog closes";
    const std::string chosen = (folder.path() / "launcher.exe").string();
    // The controller is given the full path as the program's id, with nothing shortened or
    // rewritten on the way from the dialog.
    EXPECT_EQ(window.source->current.settings.apps.back().id, chosen);
    EXPECT_EQ(window.programTitles(), (QStringList{QStringLiteral("launcher"), QStringLiteral("launcher")}));
    // The tile's switch is named after the id, so finding it shows that the new entry went from
    // the controller through the model to the page.
    EXPECT_TRUE(harness.find(QString::fromStdString("program_" + chosen + "Switch"))) << "the new program's tile shows";
    harness.screenshot("exceptions_program_picked_480x720");

    harness.clock().advance(1s);  // another pick, not a double click
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addProgramButton")));
    ASSERT_TRUE(window.openDialog()) << "the same dialog opens again";
    // Checked on the second opening, so this also shows that a dialog once used for a choice can
    // be cancelled without handing out the old choice again.
    QQuickItem* cancel = window.dialogButton(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    harness.pauseBeforeNextClick();
    window.press(cancel);
    EXPECT_FALSE(window.openDialog());
    EXPECT_EQ(window.source->current.settings.apps.size(), 2u) << "a cancel adds nothing";
    EXPECT_FALSE(harness.find(QStringLiteral("snackBar"))) << "and says nothing";
}

// The program picker is modal: a click beside it reaches nothing beneath, neither the back arrow
// nor a service's "✕".
TEST(SideScreens, AClickBesideTheProgramPickerReachesNothingBeneath) {
    ProgramPickerWindow window;
    ASSERT_TRUE(window.loaded);
    test::ScreenHarness& harness = window.harness;
    QQuickItem* screen = harness.find(QStringLiteral("vpnExceptionsScreen"));
    ASSERT_TRUE(screen);
    // The signal is declared in QML and has no C++ member to point to, so the spy is given its
    // signature as text.
    QSignalSpy back(screen, SIGNAL(back()));
    // The two targets stand for what a stray click could do: leave the page or remove a service.
    // Each round opens the dialog again.
    for (const char* beneath : {"backButton", "hideService"}) {
        // Asked of the model directly, so the page is not scrolled to the button and keeps the
        // position the round needs.
        QMetaObject::invokeMethod(&window.model, "addProgram");
        harness.settle();
        QObject* dialog = window.openDialog();
        ASSERT_TRUE(dialog) << beneath;
        // Position and size as the dialog reports them now, taken to tell whether a point lies
        // beside it.
        const QRectF drawn(dialog->property("x").toReal(), dialog->property("y").toReal(),
                           dialog->property("width").toReal(), dialog->property("height").toReal());
        QQuickItem* target = harness.find(QString::fromLatin1(beneath));
        ASSERT_TRUE(target) << beneath;
        // The service's row brought up to the top of the list, above the dialog.
        if (QQuickItem* column = harness.find(QStringLiteral("sideColumn")); column && target->parentItem()) {
            auto* content = qvariant_cast<QQuickItem*>(column->property("contentItem"));
            const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
            // Moves the service's row to 4 pixels below the top of the list, where the dialog does
            // not reach. The back arrow stands outside the list and would not move with it, so its
            // round leaves the scroll position alone.
            if (std::string(beneath) != "backButton") column->setProperty("contentY", std::max<qreal>(0, top - 4));
            harness.settle();
        }
        // Worked out after the scrolling, as the row's place in the window has just changed.
        const QPointF point = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // Makes sure the click really goes beside the dialog. A point inside it would reach
        // nothing beneath either, and the test would pass without showing anything.
        ASSERT_FALSE(drawn.contains(point)) << beneath << " lies beside the dialog " << drawn.y() << "+" << drawn.height()
                                             << " at " << point.y();
        harness.clickAt(point);
        harness.settle();
        // The click beside may or may not have closed the dialog; both are accepted. One still
        // open is dismissed, so the next round starts from a page without it.
        if (QObject* still = window.openDialog()) QMetaObject::invokeMethod(still, "reject");
        harness.settle();
    }
    EXPECT_EQ(back.count(), 0) << "the back arrow was not reached";
    EXPECT_EQ(window.source->switched, std::vector<std::string>{}) << "no service was removed";
    // The exceptions page is still the one page above the base, so nothing led away from it in
    // either round.
    EXPECT_EQ(harness.services().navigator().depth(), 1);
    EXPECT_EQ(window.programTitles(), QStringList{QStringLiteral("launcher")});
}

// Where a text item draws its text, in the window.
QRectF drawnText(QQuickItem* text) {
    // The padding is added because the letters start inside the item's edge. The result is in
    // window coordinates, so texts with different parents can be laid against each other.
    const double left = text->property("leftPadding").toDouble();
    const double top = text->property("topPadding").toDouble();
    return text->mapRectToScene(
        QRectF(left, top, text->property("contentWidth").toDouble(), text->property("contentHeight").toDouble()));
}

// The texts of the open picker that fail to show whole: cut by their own width, outside the
// dialog, or drawn over another text. The folder path above the list scrolls and is left out.
QStringList textsNotWhole(QQuickItem* dialog) {
    // First gathers the texts that can be seen, then judges them together, because an overlap can
    // be told only once both are known.
    std::vector<QQuickItem*> texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A hidden or fully transparent item hides what is below it, so the whole branch is
        // dropped. Leaving the path bar out here leaves out its children as well.
        if (!item->isVisible() || item->opacity() <= 0 || item->inherits("QQuickFolderBreadcrumbBar")) return;
        const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextInput");
        if (isText && !item->property("text").toString().isEmpty()) texts.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(dialog);
    // Half a pixel is allowed on each side, as scaled positions need not fall on whole pixels.
    const QRectF bounds = dialog->mapRectToScene(dialog->boundingRect()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QStringList faults;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QQuickItem* text = texts[i];
        const QString name = text->property("text").toString();
        // The width left for letters once the padding is taken off. An item of 100 with 8 on
        // either side has room for 84: letters of 84.5 still pass and 85 count as cut. The
        // toolkit's own `truncated` covers texts that end in an ellipsis and so fit their width.
        const double room =
            text->width() - text->property("leftPadding").toDouble() - text->property("rightPadding").toDouble();
        if (text->property("truncated").toBool() || text->property("contentWidth").toDouble() > room + 0.5)
            faults << QStringLiteral("\"%1\" is cut").arg(name);
        if (!bounds.contains(drawnText(text))) faults << QStringLiteral("\"%1\" lies outside the dialog").arg(name);
        // Starts behind the current text, so each pair is compared once and no text with itself.
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF both = drawnText(text).intersected(drawnText(texts[j]));
            // The overlap has to be more than half a pixel both ways, so texts that only touch
            // along an edge are not reported.
            if (both.width() > 0.5 && both.height() > 0.5)
                faults
                    << QStringLiteral("\"%1\" is drawn over \"%2\"").arg(name, texts[j]->property("text").toString());
        }
    }
    return faults;
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    // The brightness as the eye weighs it: green counts most and blue least, and the three weights
    // add up to 1. Each channel is first turned from its stored value into linear light, as the
    // weights hold for that alone.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter and the
    // result is at least 1. Black on white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// At the window's smallest and its first size, in the product's style: the picker's filter and
// each file's name, size and date show whole, Tab takes the keyboard to the file list, and the
// current row's texts stand out from its background.
TEST(SideScreens, ThePickerShowsItsTextsWholeAndItsFilesByKeyboard) {
    test::TempFolder folder;
    std::ofstream(folder.path() / "launcher.exe") << "MZ";
    // A new window for each size instead of resizing one, so the dialog is laid out from the start
    // at the size it is judged at.
    for (const QSize size : {QSize(380, 560), QSize(480, 720)}) {
        SCOPED_TRACE(sizeName(size));
        ProgramPickerWindow window(ui::QuickFilePicker::kDialog, size);
        ASSERT_TRUE(window.loaded);
        test::ScreenHarness& harness = window.harness;
        ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addProgramButton")));
        QObject* dialog = window.openDialog();
        ASSERT_TRUE(dialog);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
        ASSERT_TRUE(test::eventually([&] { return harness.find(QStringLiteral("fileDialogDelegate0")) != nullptr; },
                                     30s, [&] { harness.settle(); }));
        harness.settle();
        // Not the name of the picking test's picture: the two run at once and would write one file.
        harness.screenshot("exceptions_program_picker_texts_" + sizeName(size));
        // The content item lies within the padding of the popup. Its parent is the item drawn as
        // the whole dialog, with title and buttons, and that is the area in which the texts have
        // to fit.
        QQuickItem* shown = qvariant_cast<QQuickItem*>(dialog->property("contentItem"))->parentItem();
        EXPECT_EQ(textsNotWhole(shown).join(QStringLiteral("; ")).toStdString(), "");

        // As a user at the keyboard has it.
        harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window(), 30000));
        QQuickItem* list = harness.find(QStringLiteral("fileDialogListView"));
        ASSERT_TRUE(list);
        // True for the list itself and for anything inside it, since the focus may sit on a row or
        // deeper.
        const auto inList = [&] {
            for (QQuickItem* up = harness.window().activeFocusItem(); up; up = up->parentItem())
                if (up == list) return true;
            return false;
        };
        // Stops as soon as the list has the focus, with at most eight presses. The exact number of
        // stops before it is left open, so a further button in the dialog does not break the test.
        for (int press = 0; press < 8 && !inList(); ++press) {
            QTest::keyClick(&harness.window(), Qt::Key_Tab);
            harness.settle();
        }
        ASSERT_TRUE(inList()) << "Tab reaches the file list";
        harness.screenshot("exceptions_program_picker_keyboard_" + sizeName(size));
        QQuickItem* current = qvariant_cast<QQuickItem*>(list->property("currentItem"));
        ASSERT_TRUE(current) << "the list has a current row";
        EXPECT_TRUE(current->property("highlighted").toBool());
        // The colour behind the row while it is highlighted. The texts are compared with this one
        // and not with the dialog's own background.
        const QColor background =
            qvariant_cast<QQuickItem*>(current->property("background"))->property("color").value<QColor>();
        for (QQuickItem* text : current->findChildren<QQuickItem*>()) {
            if (!text->inherits("QQuickText") || !text->isVisible()) continue;
            // 4.5 is the least contrast that WCAG asks of normal text at level AA.
            EXPECT_GE(contrast(text->property("color").value<QColor>(), background), 4.5)
                << text->property("text").toString().toStdString() << " is readable on its row";
        }
        // Leaves by the keyboard as well, and closes the dialog before the window goes.
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        EXPECT_TRUE(test::eventually([&] { return window.openDialog() == nullptr; }, 10s, [&] { harness.settle(); }));
    }
}

// A file dialog that cannot be made: the screen says that picking a program is not available and
// stays as it was.
TEST(SideScreens, APickerWhoseDialogCannotLoadSaysPickingIsNotAvailable) {
    test::TempFolder folder;
    const std::filesystem::path broken = folder.path() / "BrokenDialog.qml";
    // The file exists and can be read, but one of its imports names a module that is not there, so
    // making the dialog fails when it is first asked for and not when the window opens.
    std::ofstream(broken) << "import QtQuick\nimport Qt.labs.notinstalled\nItem {}\n";
    ProgramPickerWindow window(QUrl::fromLocalFile(QString::fromStdString(broken.string())));
    ASSERT_TRUE(window.loaded);
    test::ScreenHarness& harness = window.harness;

    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addProgramButton")));
    EXPECT_FALSE(window.openDialog());
    QQuickItem* snack = harness.find(QStringLiteral("snackBarText"));
    ASSERT_TRUE(snack) << "the screen says why nothing opened";
    // The controller is the stub, but the message goes through the model's real shell host, so it
    // is looked for as a drawn snack bar.
    EXPECT_EQ(snack->property("text").toString(), QString::fromUtf8("Выбор приложения здесь недоступен."));
    EXPECT_FALSE(snack->property("truncated").toBool());
    EXPECT_EQ(window.programTitles(), QStringList{QStringLiteral("launcher")});
    harness.screenshot("exceptions_program_picker_unavailable_480x720");

    // Asked again, it says so again rather than failing quietly.
    harness.clock().advance(5s);
    harness.settle();
    ASSERT_FALSE(harness.find(QStringLiteral("snackBarText")));
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addProgramButton")));
    EXPECT_TRUE(harness.find(QStringLiteral("snackBarText")));
}

// A tapped switch moves with its model: the settings take the change at once and back again.
TEST_P(SideScreensAtSize, ASettingsSwitchFollowsItsTaps) {
    SideWorld world;
    std::unique_ptr<QObject> model = world.model("settings");
    test::ScreenHarness harness(GetParam());
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/settings/SettingsScreen.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    QQuickItem* sound = harness.find(QStringLiteral("soundTileSwitch"));
    ASSERT_TRUE(sound);
    // SideWorld stores nothing for the sound, so the switch shows the value that holds when
    // nothing was chosen.
    EXPECT_TRUE(sound->property("checked").toBool());
    EXPECT_TRUE(sound->isEnabled());
    EXPECT_GE(sound->width(), 48) << "a switch is easy to hit";
    EXPECT_GE(sound->height(), 48);

    ASSERT_TRUE(harness.click(QStringLiteral("soundTileSwitch")));
    // The model and the drawn switch are compared separately after each tap, since either could
    // move without the other.
    EXPECT_FALSE(model->property("soundOn").toBool());
    EXPECT_FALSE(sound->property("checked").toBool());
    harness.screenshot("switches_settings_sound_off_" + sizeName(GetParam()));
    // A second tap too soon after the first would count as a double click and not as a tap of its
    // own.
    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.click(QStringLiteral("soundTileSwitch")));
    EXPECT_TRUE(model->property("soundOn").toBool());
    EXPECT_TRUE(sound->property("checked").toBool()) << "the second tap turns it on again";
}

// The exceptions switches show the controller's view, not the tap: a tap only asks, and with the
// master switch off every service switch keeps its value, greyed out and deaf to taps.
TEST_P(SideScreensAtSize, TheExceptionsSwitchesShowTheControllersView) {
    ExceptionsWindow window(GetParam());
    ASSERT_TRUE(window.loaded);
    test::ScreenHarness& harness = window.harness;
    StubExceptions* source = window.source.get();
    // Gives false for a switch that is off and also for one that is not there. So where false is
    // expected, the item is asserted to exist as well.
    const auto checked = [&harness](const char* name) {
        QQuickItem* item = harness.find(QString::fromLatin1(name));
        return item ? item->property("checked").toBool() : false;
    };
    ASSERT_TRUE(harness.find(QStringLiteral("masterTileSwitch")));
    EXPECT_TRUE(checked("masterTileSwitch"));

    ASSERT_TRUE(harness.click(QStringLiteral("masterTileSwitch")));
    // The tap was passed on once and with the value it asks for, the opposite of what is shown.
    EXPECT_EQ(source->switched, std::vector<std::string>{"master off"});
    EXPECT_TRUE(checked("masterTileSwitch")) << "nothing published yet: the switch stays where the view has it";

    // The test now plays the controller: it changes the stored choice and then publishes. The
    // services' own values stay as they are, so what changes in their switches comes from the
    // master alone.
    source->current.settings.masterChoice = false;
    ASSERT_TRUE(source->publish);
    source->publish();
    harness.settle();
    EXPECT_FALSE(checked("masterTileSwitch"));
    QQuickItem* vk = harness.find(QStringLiteral("service_vkSwitch"));
    QQuickItem* gos = harness.find(QStringLiteral("service_gosSwitch"));
    ASSERT_TRUE(vk && gos);
    EXPECT_FALSE(vk->isEnabled());
    EXPECT_FALSE(gos->isEnabled());
    EXPECT_TRUE(checked("service_vkSwitch")) << "a disabled switch still shows its stored value";
    EXPECT_FALSE(checked("service_gosSwitch"));
    // The click is sent to the place of the disabled switch and succeeds as a click. What it must
    // not do is reach the controller, so the list still holds the one request from before.
    ASSERT_TRUE(harness.click(QStringLiteral("service_vkSwitch")));
    EXPECT_EQ(source->switched.size(), 1u) << "a disabled switch asks for nothing";
    EXPECT_TRUE(checked("service_vkSwitch"));
    showInColumn(harness, harness.find(QStringLiteral("serviceSearch")));
    harness.screenshot("switches_exceptions_master_off_" + sizeName(GetParam()));
}

// The search field has the inset, the type and the frame of the other fields.
TEST_P(SideScreensAtSize, TheSearchFieldIsSetAsTheOtherFields) {
    ExceptionsWindow window(GetParam());
    ASSERT_TRUE(window.loaded);
    test::ScreenHarness& harness = window.harness;
    QQuickItem* search = harness.find(QStringLiteral("serviceSearch"));
    ASSERT_TRUE(search);
    showInColumn(harness, search);
    // Kept for later: the site field is compared with this font as a whole, so a difference in
    // weight or spacing would show too.
    const QFont font = search->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.family(), QStringLiteral("Nunito"));
    EXPECT_GE(search->property("leftPadding").toReal(), 16);
    EXPECT_GE(search->height(), 52);
    harness.screenshot("exceptions_search_hint_" + sizeName(GetParam()));

    // Set as the field's text, which starts the search just as typing does. The word is the alias
    // of the first service in the controller's catalogue.
    search->setProperty("text", QString::fromUtf8("вк"));
    harness.settle();
    EXPECT_EQ(window.model.property("services").toList().size(), 1) << "the search word finds ВКонтакте alone";
    harness.screenshot("exceptions_search_typed_" + sizeName(GetParam()));

    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    QQuickItem* site = harness.find(QStringLiteral("siteField"));
    ASSERT_TRUE(site);
    // The site dialog is opened as the field to compare with. The search field is held against it
    // and not only against numbers, so the two cannot drift apart while each stays above its
    // minimum.
    EXPECT_EQ(site->property("font").value<QFont>(), font);
    EXPECT_EQ(site->property("leftPadding").toReal(), search->property("leftPadding").toReal());
    EXPECT_EQ(site->height(), search->height());
}

// Each senior bar is filled to its share: none at 0, half at half, all of it when reached, in the
// accent over a dark track.
TEST_P(SideScreensAtSize, TheSeniorBarsFillToTheirShare) {
    SideWorld world;
    // Set before the model is made, as the referral model reads it while loading. The pairs are 0
    // of 5, 1 of 2 and 2 of 2.
    world.profile->senior = {0, 5, 1, 2, 2, 2, false};
    std::unique_ptr<QObject> model = world.model("referral");
    test::ScreenHarness harness(GetParam());
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/referral/ReferralScreen.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    // The bars are judged by the colours in a picture of the window, so they have to be in view
    // when it is taken.
    showInColumn(harness, harness.find(QStringLiteral("seniorBar0")));
    const QImage shot = harness.screenshot("referral_senior_bars_" + sizeName(GetParam()));
    // The picture is in device pixels and the items in logical ones. At a ratio of 2, a bar that
    // starts at 20 and is 200 wide has its 0.3 mark at 80, which is pixel 160 in the picture.
    const qreal ratio = shot.devicePixelRatio();
    const QColor gold(0xFF, 0xC9, 0x07);
    // Allows a difference of up to 23 in each channel, so a slight shade of the accent passes
    // while the dark track does not.
    const auto isGold = [&gold](QColor c) {
        return std::abs(c.red() - gold.red()) < 24 && std::abs(c.green() - gold.green()) < 24 &&
               std::abs(c.blue() - gold.blue()) < 24;
    };
    const double shares[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* bar = harness.find(QStringLiteral("seniorBar%1").arg(i));
        ASSERT_TRUE(bar) << i;
        const QPointF origin = bar->mapToScene(QPointF(0, bar->height() / 2));
        // Reading a pixel outside the picture would say nothing about the bar, so its start has to
        // lie inside the window.
        ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(harness.window().size())).contains(origin)) << i;
        // Six points along the middle of the bar, close to both ends but not on them. 0.45 and
        // 0.55 lie on either side of one half: for the second bar the first of them must be in the
        // accent and the other dark.
        for (const double at : {0.05, 0.3, 0.45, 0.55, 0.7, 0.95}) {
            const QPoint pixel = ((origin + QPointF(at * bar->width(), 0)) * ratio).toPoint();
            const QColor colour = shot.pixelColor(pixel);
            if (at < shares[i]) {
                EXPECT_TRUE(isGold(colour)) << "bar " << i << " at " << at << ": " << colour.name().toStdString();
            } else {
                // Judged by lightness, on a scale up to 255, and not by an exact colour, so the
                // shade of the track may change as long as it stays dark.
                EXPECT_LT(colour.lightness(), 60) << "bar " << i << " at " << at << ": " << colour.name().toStdString();
            }
        }
    }
}

// Runs every SideScreensAtSize test at both sizes. The place of this call does not matter: a test
// of the suite defined further down is included too.
INSTANTIATE_TEST_SUITE_P(Sizes, SideScreensAtSize, ::testing::Values(QSize(480, 720), QSize(380, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The settings route pops with whether the account or the cached data may have changed; its
// entries come in one after another while motion runs.
TEST(SideScreens, SettingsPopWithTheirChangeAndTheirEntriesComeInTurn) {
    SideWorld world;
    SideShell shell(world);
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;
    ui::Navigator& navigator = harness.services().navigator();
    const QVariantMap settingsPage{{QStringLiteral("screenName"), QStringLiteral("settings")}};

    // Only looking comes first and logging out second, because a logout clears the account of the
    // world both rounds share.
    for (const bool logOut : {false, true}) {
        std::optional<QVariant> answer;
        // The lambda captures nothing and is given all it needs as arguments. Arguments are copied
        // into the coroutine, which lives on until the page is popped, while the lambda itself is
        // gone at the end of the statement. `answer` is written through its pointer, so the page
        // has to be popped before the round ends.
        spawn([](ui::Navigator* nav, QVariantMap page, std::optional<QVariant>* out) -> QCoro::Task<> {
            *out = co_await nav->push(ui::SideScreens::kPage, page);
        }(&navigator, settingsPage, &answer),
              "settings route");
        harness.settle();
        QQuickItem* settings = harness.find(QStringLiteral("settingsScreen"));
        ASSERT_TRUE(settings);
        if (logOut) {
            // Asked of the page's model directly, as what counts here is what the page hands back
            // afterwards and not the way to the button.
            QMetaObject::invokeMethod(qvariant_cast<QObject*>(settings->property("model")), "logout");
            harness.settle();
        }
        QMetaObject::invokeMethod(settings, "back");
        harness.settle();
        ASSERT_TRUE(answer) << "popped";
        EXPECT_EQ(answer->toBool(), logOut) << "a logout is a change; only looking is none";
    }

    // Motion is turned on for this part alone and off again at the end. With it on, the entries
    // can be caught part way in.
    harness.services().motion().setRunning(true);
    navigator.open(ui::SideScreens::kPage, settingsPage);
    // A single round of events makes the page but leaves its entries at the start of their way.
    // Settling here would miss the state to be seen.
    QCoreApplication::processEvents();
    QQuickItem* sound = harness.find(QStringLiteral("soundTile"));
    QQuickItem* privacy = harness.find(QStringLiteral("privacyTile"));
    ASSERT_TRUE(sound && privacy);
    // The entry's wrapper fades in and not the tile, so the opacity is read one level up.
    const auto shown = [](QQuickItem* tile) { return tile->parentItem()->opacity(); };
    EXPECT_LT(shown(privacy), 1.0) << "the last entry is not there yet";
    // Both have to reach exactly 1, where the animation stops. Real time passes here, in rounds of
    // at most 20 ms.
    EXPECT_TRUE(test::eventually([&] { return shown(sound) == 1.0 && shown(privacy) == 1.0; }, 30s,
                                 [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    harness.services().motion().setRunning(false);
}

// The screens reach one another through the navigator: the cabinet's rows, the settings'
// exceptions tile and every back arrow.
TEST(SideScreens, PushedAndPoppedThroughTheNavigator) {
    SideWorld world;
    SideShell shell(world);
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;
    const std::vector<QString>& made = shell.made;
    ui::Navigator& navigator = harness.services().navigator();
    const auto top = [&harness](const char* name) { return harness.find(QString::fromLatin1(name)); };

    navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("cabinet")}});
    harness.settle();
    QQuickItem* cabinet = top("personalCabinetScreen");
    ASSERT_TRUE(cabinet);
    // Settings comes last and stays open, since the next steps go on from it to the exceptions.
    // The other four are popped, so each is opened straight from the cabinet at a depth of two.
    for (const char* row : {"devices", "history", "notifications", "referral", "settings"}) {
        QMetaObject::invokeMethod(cabinet, "open", Q_ARG(QString, QString::fromLatin1(row)));
        harness.settle();
        EXPECT_EQ(navigator.depth(), 2) << row;
        EXPECT_EQ(made.back(), QString::fromLatin1(row));
        if (std::string(row) != "settings") navigator.pop();
        harness.settle();
    }
    QQuickItem* settings = top("settingsScreen");
    ASSERT_TRUE(settings);
    QMetaObject::invokeMethod(settings, "openExceptions");
    harness.settle();
    EXPECT_EQ(navigator.depth(), 3);
    QQuickItem* exceptions = top("vpnExceptionsScreen");
    ASSERT_TRUE(exceptions);
    harness.screenshot("navigated_exceptions");
    QMetaObject::invokeMethod(exceptions, "back");
    harness.settle();
    EXPECT_EQ(navigator.depth(), 2);
    // The pointer taken before the exceptions were opened is used again, which shows that the
    // settings page was kept underneath and not made anew.
    QMetaObject::invokeMethod(settings, "back");
    harness.settle();
    EXPECT_EQ(navigator.depth(), 1);
    // Seven pages in the order they were opened, each one once: coming back to the cabinet or the
    // settings asks for no new model.
    EXPECT_EQ(made, (std::vector<QString>{"cabinet", "devices", "history", "notifications", "referral", "settings",
                                          "exceptions"}));
}

// The focused control's name, or its nearest named holder's (a press area serves its control).
QString focusedControl(QQuickWindow& window) {
    // Climbs from the focused item to the first one that has a name. With nothing focused, or no
    // name on the way up, it gives a word that is no object's name, so a comparison fails with a
    // readable text.
    for (QQuickItem* up = window.activeFocusItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) return up->objectName();
    }
    return QStringLiteral("<none>");
}

// A page that comes back puts the focus, with its ring, on the control that opened the page it
// returns from, however the page above was left.
TEST_P(SideScreensAtSize, APageThatComesBackFocusesTheControlThatOpenedThePageAbove) {
    SideWorld world;
    SideShell shell(world, kPlainBase, GetParam());
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;
    QQuickWindow& window = harness.window();
    // Tab and Return are handled by the active window alone, and the focus is read from it.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
    ui::Navigator& navigator = harness.services().navigator();
    navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("settings")}});
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("settingsScreen")));
    // Goes on by Tab until the tile is reached, within twelve presses. Coming by keyboard matters:
    // it is what gives the control its focus ring, and the ring has to be back later.
    for (int i = 0; i < 12 && focusedControl(window) != QStringLiteral("exceptionsTile"); ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        harness.settle();
    }
    ASSERT_EQ(focusedControl(window).toStdString(), "exceptionsTile");
    // The second value only marks the round that leaves by the arrow on the page; no such key is
    // sent.
    for (const Qt::Key leave : {Qt::Key_Escape, Qt::Key_Back}) {
        harness.pauseBeforeNextClick();
        // Opens the page by the keyboard from the focused tile. In the second round this works
        // only because the first gave the focus back, so the rounds build on each other.
        QTest::keyClick(&window, Qt::Key_Return);
        harness.settle();
        ASSERT_TRUE(harness.find(QStringLiteral("vpnExceptionsScreen")));
        if (leave == Qt::Key_Escape) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            harness.pauseBeforeNextClick();
            ASSERT_TRUE(harness.click(QStringLiteral("backButton")));
        }
        harness.settle();
        ASSERT_EQ(navigator.depth(), 1);
        EXPECT_EQ(focusedControl(window).toStdString(), "exceptionsTile") << "left by " << (leave == Qt::Key_Escape ? "Escape" : "the back arrow");
        QQuickItem* focused = window.activeFocusItem();
        ASSERT_TRUE(focused);
        // The reason decides whether the ring is drawn. After the click on the arrow it must still
        // be Tab, though the mouse was used last.
        EXPECT_EQ(focused->property("focusReason").toInt(), static_cast<int>(Qt::TabFocusReason)) << "with its ring";
    }
    harness.screenshot("settings_focus_after_return_" + std::to_string(GetParam().width()) + "x" +
                       std::to_string(GetParam().height()));
}

// Links handed to `container` as a later launch hands them, over settings in memory.
std::shared_ptr<test::HandedLinks> handedLinksOf(ProviderContainer& container) {
    // The source is shared between the container and the test: the deep link service sets its
    // `onLink`, and the test calls that to hand a link over. Both overrides have to be in place
    // before anything reads these providers. The settings are kept in memory, so links left in the
    // real settings of the machine play no part.
    auto links = std::make_shared<test::HandedLinks>();
    container.overrideWith(deepLinkSourceProvider,
                           [links](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return links; });
    container.overrideWith(settingsBackendProvider, [](const ProviderRef&) -> std::shared_ptr<SettingsBackend> {
        return std::make_shared<test::MemorySettingsBackend>();
    });
    return links;
}

// The gate shows the login screen while the container holds a login link.
Subscription gateFollowsLoginLink(ProviderContainer& container, ui::RootGate& gate) {
    // The result has to be kept, as the gate follows the link for as long as the subscription
    // lives. The inputs start empty each time, so a link that was dropped takes its code with it
    // and the gate leaves the login screen.
    return container.listen(loginLinkIntentProvider, [&container, &gate](const auto&) {
        ui::RootGateInputs inputs;
        // The value is read from the container and not from the callback's argument, so the gate
        // gets what the container holds now.
        if (const auto login = container.read(loginLinkIntentProvider)) inputs.loginLinkCode = login->code;
        gate.setInputs(inputs);
    });
}

// The login screens' services over a world's settings, dropping the container's login link.
LoginViewModel::Services linkLoginServices(SideWorld& world, ProviderContainer& container,
                                           std::shared_ptr<LoginService> auth, std::function<void()> reloadStorage) {
    LoginViewModel::Services login;
    login.auth = std::move(auth);
    login.storage = world.source();
    login.loadedStorage = [&world] { return world.storage; };
    login.reloadStorage = std::move(reloadStorage);
    // Dropping the link changes the container, the subscription above passes that on, and the gate
    // closes its login screen. A finished sign-in therefore needs no direct call to the gate.
    login.clearLoginLink = [&container] { container.set(loginLinkIntentProvider, std::nullopt); };
    login.connection = std::make_shared<test::FakeConnection>();
    return login;
}

// Login links handed over while the settings are open, as a later launch hands them: the gate's
// login screen comes to the front with the link's code, and a later link starts it from that link
// alone, so a code key the link does not know leaves the field empty.
TEST(SideScreens, AHandedOverLoginLinkComesToTheFrontWithItsOwnCodeOnly) {
    SideWorld world;
    SideShell shell(world, kGateBase);
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;
    ui::Navigator& navigator = harness.services().navigator();
    // Made before the first link, since it is what takes the settings page away when the gate gets
    // a login to show.
    const ui::GateInFront inFront(shell.gate, navigator);

    ProviderContainer container;
    const std::shared_ptr<test::HandedLinks> links = handedLinksOf(container);
    const Subscription loginWatch = gateFollowsLoginLink(container, shell.gate);
    const LoginViewModel::Services login =
        linkLoginServices(world, container, std::make_shared<test::FakeLoginService>(), [] {});
    ui::LoginScreenFactory logins(
        login, [&harness] { return std::make_shared<ui::ShellScreenHost>(harness.services(), nullptr, nullptr); });
    harness.services().addSingleton("LoginScreens", &logins);
    // Reading the provider starts the service. It registers its handler a little later, so the
    // test waits for `onLink` before it hands a link over; calling it empty would throw.
    const std::shared_ptr<DeepLinkService> service = container.read(deepLinkProvider);
    const auto pump = [](const std::function<bool()>& done) {
        return test::eventually(done, 10s, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    };
    ASSERT_TRUE(pump([&] { return static_cast<bool>(links->onLink); }));
    // Gives a text that is no code while there is no login screen, so waiting for a code does not
    // end early.
    const auto codeShown = [&harness] {
        QQuickItem* field = harness.find(QStringLiteral("loginCodeField"));
        return field ? field->property("text").toString() : QStringLiteral("<no login screen>");
    };

    navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("settings")}});
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("settingsScreen")));

    links->onLink("veltrix://login?code=111111");
    ASSERT_TRUE(pump([&] { return harness.find(QStringLiteral("loginScreen")) != nullptr; }))
        << "the login screen lies under the settings";
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("settingsScreen")));
    // The settings page was removed and not only covered, so going back from the login screen does
    // not lead to it.
    EXPECT_EQ(navigator.depth(), 0);
    EXPECT_EQ(codeShown(), QStringLiteral("111111"));
    // The keyboard focus may sit on an item inside the field, so the search goes upwards until it
    // meets the field or runs out of parents.
    QQuickItem* focused = harness.window().activeFocusItem();
    while (focused && focused->objectName() != QStringLiteral("loginCodeField")) focused = focused->parentItem();
    EXPECT_TRUE(focused) << "the gate's sign-in screen opens in its field";
    harness.screenshot("gate_login_link_in_front");

    // A later link with its own code starts the screen anew from that code alone.
    navigator.open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("settings")}});
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("settingsScreen")));
    links->onLink("veltrix://login?code=222222");
    EXPECT_TRUE(pump([&] { return codeShown() == QStringLiteral("222222"); })) << "shows " << codeShown().toStdString();
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("settingsScreen")));
    // Ends the service while the container and the link source it uses still exist.
    service->dispose();
}

// One sheet of a screen and the texts that have to be seen on it. The texts are compared whole, so
// a line that only contains one of them does not count.
struct SheetCase {
    const char* screen;
    const char* qml;
    // Also the test's name and part of the picture's, so it must not repeat within the table,
    // though several rows share one screen.
    const char* open;  // the button tapped, or the referral sheet's name
    std::vector<QString> texts;
};

const std::vector<SheetCase>& sheetCases() {
    // The first row relies on SideWorld having no log path, and the history row on the names and
    // notes that StubProfile gives. Changing those means changing the texts here.
    static const std::vector<SheetCase> sheets = {
        {"cabinet", "cabinet/PersonalCabinetScreen.qml", "diagnosticsButton",
         {"Диагностика", "Появится после первого подключения.", "Режим подключения: Быстрый режим"}},
        {"cabinet", "cabinet/PersonalCabinetScreen.qml", "supportRow", {"Поддержка", "Открыть поддержку", "Версия: 0.4.14"}},
        {"referral", "referral/ReferralScreen.qml", "statistics", {"Статистика", "Клиенты"}},
        {"referral", "referral/ReferralScreen.qml", "history", {"История", "Начисление · 1 ур. от Иван", "Возврат оплаты"}},
        {"referral", "referral/ReferralScreen.qml", "wallet", {"Оплатить бонусами", "🛡 Full VPN", "99 ₽"}},
        {"referral", "referral/ReferralScreen.qml", "cashout", {"Вывод средств", "Минимум"}},
    };
    return sheets;
}

// The sheets over their screens' data, one sheet at one size each.
class EachSheet : public ::testing::TestWithParam<std::tuple<std::size_t, QSize>> {};

TEST_P(EachSheet, ShowsItsScreensData) {
    const SheetCase& c = sheetCases()[std::get<0>(GetParam())];
    const QSize size = std::get<1>(GetParam());
    SideWorld world;
    std::unique_ptr<QObject> model = world.model(c.screen);
    test::ScreenHarness harness(size);
    QQuickItem* screen = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/") + QString::fromUtf8(c.qml)),
                                      {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    ASSERT_TRUE(screen) << c.open;
    harness.settle();
    if (std::string(c.screen) == "referral") {
        // The referral sheets are opened by name through the page's own function. The cabinet's
        // are opened by their button, scrolled into view first.
        QMetaObject::invokeMethod(screen, "openSheet", Q_ARG(QString, QString::fromLatin1(c.open)));
    } else {
        ASSERT_TRUE(harness.clickScrolled(QString::fromLatin1(c.open))) << c.open;
    }
    harness.settle();
    // A sheet's items hang in the window's overlay, not under the screen.
    std::vector<QString> shown;
    // Gathers the text of every visible item in the window, the screen beneath included. Hidden
    // branches are skipped as a whole, so a text counts only if everything above it is shown.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        // Any item with a `text` property takes part, not just plain labels, so the captions of
        // buttons are found as well.
        if (item->property("text").isValid()) shown.push_back(item->property("text").toString());
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(harness.window().contentItem());
    for (const QString& text : c.texts) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << c.open << " " << text.toStdString();
    }
    harness.screenshot(std::string("sheet_") + c.open + "_" + std::to_string(size.width()) + "x" +
                       std::to_string(size.height()));
}

INSTANTIATE_TEST_SUITE_P(
    SideScreens, EachSheet,
    ::testing::Combine(::testing::Range<std::size_t>(0, sheetCases().size()),
                       ::testing::Values(QSize(480, 720), QSize(380, 560))),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, QSize>>& info) {
        const QSize size = std::get<1>(info.param);
        return std::string(sheetCases()[std::get<0>(info.param)].open) + "_" + std::to_string(size.width()) + "x" +
               std::to_string(size.height());
    });

// A list from outside a hundred and more times the demo's length: only the rows near the window
// are made, and its end can be brought into view.
TEST(SideScreens, ALongListMakesOnlyTheRowsInViewAndShowsItsEnd) {
    // `rows` follows from the profile's lists at 170 copies: three rows each for devices and
    // history, two for the referral history.
    struct LongList {
        const char* screen;
        const char* qml;
        QVariantMap extra;
        const char* sheet;  // opened over the screen, holding the list; none: the screen holds it
        const char* list;
        int rows;
    };
    const LongList cases[] = {
        {"history", "devices/ProfileListScreen.qml", {{"title", "История подписки"}, {"history", true}}, "", "sideColumn", 510},
        {"devices", "devices/ProfileListScreen.qml", {{"title", "Мои устройства"}}, "", "sideColumn", 510},
        {"referral", "referral/ReferralScreen.qml", {}, "history", "historyFeed", 340},
    };
    for (const LongList& c : cases) {
        SideWorld world;
        // Has to come before the model is made, as the lists are read while it loads.
        world.profile->times = 170;
        std::unique_ptr<QObject> model = world.model(c.screen);
        test::ScreenHarness harness;
        QVariantMap properties = c.extra;
        properties.insert(QStringLiteral("model"), QVariant::fromValue(model.get()));
        QQuickItem* screen =
            harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/") + QString::fromUtf8(c.qml)), properties);
        ASSERT_TRUE(screen) << c.screen;
        harness.settle();
        // The first character of an empty name is the terminator and counts as false, so the
        // page's own list is used and no sheet is opened.
        if (*c.sheet) QMetaObject::invokeMethod(screen, "openSheet", Q_ARG(QString, QString::fromLatin1(c.sheet)));
        harness.settle();
        QQuickItem* list = harness.find(QString::fromLatin1(c.list));
        ASSERT_TRUE(list) << c.screen;
        EXPECT_EQ(list->property("count").toInt(), c.rows) << c.screen;
        // Counts the visible children of the list's content; each true adds one. It may include a
        // few items besides the rows, and the limit of 40 leaves room for them while 340 or 510
        // rows would go far beyond it.
        const auto made = [&] {
            int rows = 0;
            for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) rows += row->isVisible();
            return rows;
        };
        EXPECT_LT(made(), 40) << c.screen;

        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        harness.settle();
        QQuickItem* last = nullptr;
        // Gives null for a row that has not been made, so this also shows that the last row exists
        // once the list has moved to its end.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, c.rows - 1));
        ASSERT_TRUE(last) << c.screen;
        // The row's rectangle is taken into the list's own coordinates, so 0 is the top edge of
        // the view and the list's height its bottom. The last row has to lie between the two
        // whole.
        const QRectF shown = last->mapRectToItem(list, QRectF(0, 0, last->width(), last->height()));
        EXPECT_GE(shown.top(), 0) << c.screen;
        EXPECT_LE(shown.bottom(), list->height() + 0.5) << c.screen;
        // Counted again after the jump: rows that went out of view must not pile up behind it.
        EXPECT_LT(made(), 40) << c.screen;
    }
}

// "Скопировать путь" copies the log path, closes the sheet and says so for 2 s.
TEST(SideScreens, CopyingTheLogPathClosesTheDiagnosticsSheet) {
    SideWorld world;
    // Given before the cabinet is made, which opens the sheet with its path and copy button
    // instead of the text about the first connection.
    world.logPath = "C:\\Users\\vx\\AppData\\Roaming\\Veltrix\\logs\\singbox-20260308-120000.log";
    std::unique_ptr<QObject> model = world.model("cabinet");
    test::ScreenHarness harness;
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/cabinet/PersonalCabinetScreen.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("diagnosticsButton")));
    harness.settle();
    ASSERT_TRUE(harness.find(QStringLiteral("copyLogPath"))) << "a path offers the copy button";
    harness.clock().advance(1s);  // read before a press: one right as the sheet opens is ignored
    EXPECT_EQ(harness.find(QStringLiteral("logPathText"))->property("text").toString(),
              QString::fromStdString(*world.logPath));
    ASSERT_TRUE(harness.click(QStringLiteral("copyLogPath")));
    harness.settle();
    EXPECT_EQ(world.copied, std::vector<std::string>{*world.logPath});
    EXPECT_FALSE(harness.find(QStringLiteral("logPathText"))) << "the sheet closes";
    // This cabinet was made over the quiet host, so the message is found in its list with its
    // duration and is not drawn on the screen.
    ASSERT_EQ(world.host->snacks.size(), 1u);
    EXPECT_EQ(world.host->snacks[0].first, "Путь скопирован в буфер обмена");
    EXPECT_EQ(world.host->snacks[0].second, 2000ms);
}

// Takes the place of the system's browser: an opened link is kept as text and reported as opened,
// so a test can count them without a browser starting.
class RecordingOpener final : public ui::LinkOpener {
public:
    bool open(const QUrl& link) override {
        opened.push_back(link.toString().toStdString());
        return true;
    }
    std::vector<std::string> opened;
};

// The screens ask for a clipboard when they are made; this one swallows what is copied and is
// empty when read.
class NoClipboard final : public ui::ClipboardAccess {
public:
    void setText(const QString&) override {}
    QString text() const override { return {}; }
};

// A gift link and a store-pass link both pending: the gate shows the gift screen, then the
// store-pass one, then falls through; each choice reaches the browser or only clears its link.
TEST(SideScreens, TheGateShowsTheStoreStartScreensInTurn) {
    test::ScreenHarness harness;
    ProviderContainer container;
    auto opener = std::make_shared<RecordingOpener>();
    container.overrideWith(ui::linkOpenerProvider,
                           [opener](const ProviderRef&) -> std::shared_ptr<ui::LinkOpener> { return opener; });
    container.overrideWith(ui::clipboardProvider, [](const ProviderRef&) -> std::shared_ptr<ui::ClipboardAccess> {
        return std::make_shared<NoClipboard>();
    });
    // Both links are pending before the gate gets its first inputs, so the order in which it shows
    // them is its own choice and not the order of arrival.
    container.set(giftVpnIntentProvider, std::optional<GiftVpnIntent>(GiftVpnIntent{"https://store.game.localhost/gift"}));
    container.set(storePassIntentProvider, std::optional<StorePassIntent>(StorePassIntent{}));
    const std::unique_ptr<ui::SideScreens> screens = ui::SideScreens::over(container, harness.services());
    harness.services().addSingleton("SideScreens", screens.get());
    ui::RootGate gate;
    harness.services().addSingleton("Gate", &gate);
    // Always reads both links, whichever of them changed, so the gate does not lose the second
    // while the first is being handled.
    const auto feed = [&container, &gate] {
        ui::RootGateInputs inputs;
        inputs.giftIntent = container.read(giftVpnIntentProvider).has_value();
        inputs.storePassIntent = container.read(storePassIntentProvider).has_value();
        gate.setInputs(inputs);
    };
    // The subscriptions below report changes, and both links were set before them, so the first
    // inputs are given by hand.
    feed();
    // Kept for the whole test, as a dropped subscription would leave the gate with its old inputs.
    // They refer to `feed`, which is declared before them and so outlives them.
    const Subscription giftWatch = container.listen(giftVpnIntentProvider, [&feed](const auto&) { feed(); });
    const Subscription passWatch = container.listen(storePassIntentProvider, [&feed](const auto&) { feed(); });
    auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
    base->setData("import QtQuick\nimport \"qrc:/Veltrix/gate\"\nRootGate {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml")),
                             {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}}));
    harness.settle();
    const auto shown = [&harness](const char* name) {
        QQuickItem* item = harness.find(QString::fromLatin1(name));
        return item ? item->property("text").toString().toStdString() : std::string("<none>");
    };

    ASSERT_TRUE(harness.find(QStringLiteral("storeStartScreen"))) << "the gift screen, not a placeholder";
    EXPECT_EQ(harness.find(QStringLiteral("rootGate"))->property("screen").toString(), QStringLiteral("giftVpnStart"));
    EXPECT_EQ(harness.find(QStringLiteral("storeOnly"))->property("label").toString(),
              QString::fromUtf8("Только открыть Store без VPN"));
    // With no VPN to connect to, the press ends in a note and opens nothing. The way to the store
    // without VPN has to stay open, which is why the other button is checked as well.
    ASSERT_TRUE(harness.click(QStringLiteral("connectAndOpen")));
    harness.settle();
    EXPECT_EQ(shown("storeNote"), "VX VPN пока недоступен. Можно открыть Store без VPN.");
    EXPECT_TRUE(harness.find(QStringLiteral("storeOnly"))->isEnabled());
    EXPECT_TRUE(opener->opened.empty());
    harness.screenshot("gate_gift");

    // A newer gift link replaces the one the screen was opened with.
    container.set(giftVpnIntentProvider, std::optional<GiftVpnIntent>(GiftVpnIntent{"https://store.game.localhost/gift2"}));
    // The gate sees a gift link before and after the change, so the screen stays as it is. The
    // address opened next shows that the link is looked up at the press and not kept from when the
    // screen was made.
    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("storeOnly")));
    harness.settle();
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://store.game.localhost/gift2"});
    // Opening the store uses the link up. Its removal is what makes the gate go on to the
    // store-pass screen.
    EXPECT_FALSE(container.read(giftVpnIntentProvider));
    EXPECT_EQ(harness.find(QStringLiteral("rootGate"))->property("screen").toString(), QStringLiteral("storePassStart"));
    ASSERT_TRUE(harness.find(QStringLiteral("storeStartScreen")));
    // The same QML page serves both screens, so a note left from the gift screen would show here
    // if the old model were kept.
    EXPECT_EQ(shown("storeNote"), "<none>") << "the store-pass screen starts without a note";
    EXPECT_EQ(harness.find(QStringLiteral("storeOnly"))->property("label").toString(),
              QString::fromUtf8("Только открыть Store"));
    harness.screenshot("gate_store_pass");

    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("cancel")));
    harness.settle();
    EXPECT_EQ(opener->opened.size(), 1u) << "cancel opens nothing";
    EXPECT_FALSE(container.read(storePassIntentProvider));
    // With neither link nor any other input left, the gate falls back to its first screen.
    EXPECT_EQ(harness.find(QStringLiteral("rootGate"))->property("screen").toString(), QStringLiteral("splash"));
    EXPECT_FALSE(harness.find(QStringLiteral("storeStartScreen")));
}

// The preferences channel of a busy machine: a write is stored only once `writeTakes` has passed
// on the test's clock.
class SlowWrites final : public SettingsBackend {
public:
    explicit SlowWrites(std::shared_ptr<Clock> clock) : _clock(std::move(clock)) {}
    // The real content, open to the tests: what is in here has been written, while the settings
    // store may already show a value that is still on its way.
    test::MemorySettingsBackend stored;
    // Zero at the start, so setting up a test does not wait. Tests raise it once the screen is
    // open, and from then on a write ends only when the clock is advanced.
    Clock::Duration writeTakes{};

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override {
        // Reading is not slowed, so a screen can load while writes are held up.
        co_return co_await stored.getAllWithParameters(std::move(filter));
    }
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override {
        // The time is read once when the write begins, so a later change does not touch it. At
        // zero it does not sleep at all, which lets the write finish without anyone moving the
        // clock.
        if (const Clock::Duration takes = writeTakes; takes > Clock::Duration::zero()) co_await _clock->sleep(takes);
        co_return co_await stored.applyBatch(std::move(batch));
    }
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override {
        if (const Clock::Duration takes = writeTakes; takes > Clock::Duration::zero()) co_await _clock->sleep(takes);
        co_return co_await stored.clearWithParameters(std::move(filter));
    }

private:
    std::shared_ptr<Clock> _clock;
};

// The side screens as the shell opens them, over the process's providers, a slow settings channel
// and whatever `before` puts in place of the backend's answers.
struct ProductSideShell {
    explicit ProductSideShell(const std::function<void(ProviderContainer&)>& before = {}) {
        // Runs before anything is read from the container, so what it puts in place is used from
        // the first read on.
        if (before) before(container);
        backend = std::make_shared<SlowWrites>(harness.clockHandle());
        // One clock for the window, the providers and the slow writes. Advancing it moves the
        // dialogs' timing and the writes together.
        const std::shared_ptr<VirtualClock> clock = harness.clockHandle();
        container.overrideWith(clockProvider, [clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
        container.overrideWith(settingsBackendProvider,
                               [b = backend](const ProviderRef&) -> std::shared_ptr<SettingsBackend> { return b; });
        const std::string documents = folder.path().string();
        // The history database gets the test's own folder, so clearing it touches no file of the
        // user.
        container.overrideWith(aiHistoryDbProvider, [documents](const ProviderRef&) {
            return std::make_shared<AiHistoryDb>([documents]() -> std::optional<std::string> { return documents; });
        });
        container.overrideWith(ui::linkOpenerProvider,
                               [](const ProviderRef&) -> std::shared_ptr<ui::LinkOpener> { return nullptr; });
        container.overrideWith(ui::clipboardProvider,
                               [](const ProviderRef&) -> std::shared_ptr<ui::ClipboardAccess> { return nullptr; });
        // Waits for the storage without moving the clock. That works because writes take no time
        // yet; with a delay already set, a write made while loading would not come to its end.
        storage = syncWait(container.future(userStorageProvider));
        screens = ui::SideScreens::over(container, harness.services());
        harness.services().addSingleton("SideScreens", screens.get());
        auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
        base->setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
        loaded = harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml")),
                              {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}}) != nullptr;
        harness.settle();
    }
    // The result turns null by itself once the model is deleted, so a test can hold it beyond the
    // screen's life and ask whether the model is gone. It is null from the start if the page did
    // not open.
    QPointer<QObject> open(const char* name, const char* screenObject) {
        harness.services().navigator().open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QString::fromLatin1(name)}});
        harness.settle();
        QQuickItem* screen = harness.find(QString::fromLatin1(screenObject));
        return screen ? qvariant_cast<QObject*>(screen->property("model")) : nullptr;
    }
    // Opens the settings and answers its model once the switches have been read.
    QPointer<QObject> openSettings() {
        harness.services().navigator().open(ui::SideScreens::kPage, {{QStringLiteral("screenName"), QStringLiteral("settings")}});
        harness.settle();
        QQuickItem* screen = harness.find(QStringLiteral("settingsScreen"));
        if (!screen) return nullptr;
        QPointer<QObject> model = qvariant_cast<QObject*>(screen->property("model"));
        // The switches can be used only after the stored values are read; one turned before that
        // would act on a page that is still loading. If the wait runs out the model is returned
        // all the same.
        pumpUntil([&] { return model && model->property("switchesEnabled").toBool(); });
        return model;
    }
    void closeScreen(const QPointer<QObject>& model) {
        // Taken off by force and so without asking the page, then waits until its model is really
        // deleted. The tests that follow are about work that goes on after that moment.
        harness.services().navigator().forcePop();
        pumpUntil([&] { return model.isNull(); });
    }
    // Lets the slow writes pass until `done` holds.
    bool writesUntil(const std::function<bool()>& done) {
        // Moves the clock by one write's duration at a time, at most 20 times, which is 40 seconds
        // of test time at 2 s each. Writes that follow one another need one step each, as the next
        // starts only when the last has ended.
        for (int i = 0; i < 20 && !done(); ++i) harness.clock().advance(backend->writeTakes);
        return done();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return test::eventually(done, 10s, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    bool stored(std::string_view key) const { return storage->store().getKeys().count(std::string(key)) != 0; }
    // What the back end has stored, not only the store's view of it.
    std::optional<SettingValue> persisted(std::string_view key) const {
        // The back end keeps its keys with the prefix the store puts before them, so the prefix is
        // added here. No value means that the key was not written or has been removed.
        const auto found = backend->stored.entries.find(std::string(kSettingsKeyPrefix) + std::string(key));
        if (found == backend->stored.entries.end()) return std::nullopt;
        return found->second;
    }

    // The folder is declared first and so removed last, after the container and the database that
    // may have a file in it.
    test::TempFolder folder;
    test::ScreenHarness harness;
    ProviderContainer container;
    std::shared_ptr<SlowWrites> backend;
    std::shared_ptr<UserStorage> storage;
    std::unique_ptr<ui::SideScreens> screens;
    bool loaded = false;
};

// A switch turned and the screen left before the write is stored: the write and the sound player
// still follow the switch, and nothing reaches the closed screen.
TEST(SideScreens, ASwitchWriteThatLandsAfterTheScreenClosedStillCompletes) {
    ProductSideShell shell;
    ASSERT_TRUE(shell.loaded);
    // The sound player is one for the whole process. It is set to a known state here and put back
    // at the end, so the test depends on no other and leaves nothing behind for the next.
    syncWait(AudioManager::instance()->setEnabled(true));
    QPointer<QObject> model = shell.openSettings();
    ASSERT_TRUE(model);
    shell.backend->writeTakes = 2s;

    // The new value shows at once, while the write of two seconds has not ended. That gap is what
    // the test needs to close the screen in.
    QMetaObject::invokeMethod(model, "setSound", Q_ARG(bool, false));
    EXPECT_FALSE(model->property("soundOn").toBool()) << "the switch moves at once";
    shell.closeScreen(model);
    ASSERT_TRUE(model.isNull()) << "the screen's model goes with its page";

    // Asks the back end and not the store, as the store may show the new value before it is
    // written.
    ASSERT_TRUE(shell.writesUntil([&] { return shell.persisted("sound_enabled") == SettingValue(false); }));
    // The player is told after the write, so it follows a little later and is waited for. It must
    // be told although the model that started the change no longer exists.
    EXPECT_TRUE(ProductSideShell::pumpUntil([] { return !AudioManager::instance()->enabled(); }))
        << "the sound player follows the stored switch";
    syncWait(AudioManager::instance()->setEnabled(true));
}

// "Очистить кэш?" confirmed and the screen left while the cache is being removed: everything the
// dialog names is gone afterwards, the cached subscription too.
TEST(SideScreens, ClearingTheCacheRemovesTheSubscriptionAlsoWhenTheScreenClosesMeanwhile) {
    ProductSideShell shell;
    ASSERT_TRUE(shell.loaded);
    // Five entries of the cached subscription, each with an empty object, since only their
    // presence is looked at. They are written while writes still take no time. The sound switch is
    // stored along with them as something that has to survive.
    for (const char* key : {"cached_sub", "cached_fullvpn_issue_v1", "candidate_fullvpn_issue_v1@fi-hel",
                            "fullvpn_last_good_entry_v1", "fullvpn_access_snapshot_v2"})
        syncWait(shell.storage->store().setString(key, "{}"));
    syncWait(shell.storage->store().setBool("sound_enabled", false));
    QPointer<QObject> model = shell.openSettings();
    ASSERT_TRUE(model);
    shell.backend->writeTakes = 2s;

    ASSERT_TRUE(shell.harness.clickScrolled(QStringLiteral("clearCacheButton")));
    shell.harness.settle();
    // The confirmation takes no press right after it opens, so that a double click cannot answer
    // it; a second later it does.
    shell.harness.clock().advance(1s);  // read before answering
    ASSERT_TRUE(shell.harness.click(QStringLiteral("dialogConfirm")));
    shell.harness.settle();
    // Closed after the answer but before the first slow removal has ended, so most of the work is
    // still ahead when the model goes.
    shell.closeScreen(model);
    ASSERT_TRUE(model.isNull());

    // Waits for one entry to be gone from the back end, then checks all five, so the removal has
    // to be complete and not stop with the page.
    EXPECT_TRUE(shell.writesUntil([&] { return !shell.persisted("fullvpn_access_snapshot_v2"); }));
    for (const char* key : {"cached_sub", "cached_fullvpn_issue_v1", "candidate_fullvpn_issue_v1@fi-hel",
                            "fullvpn_last_good_entry_v1", "fullvpn_access_snapshot_v2"})
        EXPECT_FALSE(shell.stored(key)) << key;
    EXPECT_TRUE(shell.stored("sound_enabled")) << "the switches stay";
}

// "ОЧИСТИТЬ КЭШ" double-clicked: the second click, 150 ms on, lands on the button's place again or
// on the dim beside the dialog the first one opened; the confirmation stays, waiting for its answer.
TEST(SideScreens, TheSecondClickOfADoubleClickLeavesTheConfirmationOpen) {
    // Two places for the second click, each in a shell of its own. At the button's place it could
    // press again or hit the dialog; on the dim it would normally close the dialog.
    for (const bool onTheDim : {false, true}) {
        ProductSideShell shell;
        ASSERT_TRUE(shell.loaded);
        QPointer<QObject> model = shell.openSettings();
        ASSERT_TRUE(model);
        ASSERT_TRUE(shell.harness.clickScrolled(QStringLiteral("clearCacheButton")));
        QQuickItem* button = shell.harness.find(QStringLiteral("clearCacheButton"));
        ASSERT_TRUE(button);
        // Taken where the button stands now, which is where the first click went, as the page
        // beneath does not move when the dialog opens.
        const QPointF place = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        shell.harness.clock().advance(150ms);
        // The point 8 pixels from the window's corner lies well outside the dialog in the middle,
        // so the click lands on the dim around it.
        shell.harness.clickAt(onTheDim ? QPointF(8, 8) : place);
        EXPECT_EQ(shell.harness.services().dialogs().current(), ui::DialogService::kConfirmDialog) << onTheDim;
        EXPECT_TRUE(shell.harness.find(QStringLiteral("dialogConfirm"))) << onTheDim;
        shell.harness.clock().advance(1s);
        // The same click a second later has to close it. This shows that the dialog held back for
        // a short time only and has not stopped listening.
        shell.harness.clickAt(QPointF(8, 8));
        EXPECT_TRUE(shell.harness.services().dialogs().current().isEmpty()) << "later, the dim closes it";
    }
}

TEST(SideScreens, TheSecondClickOfADoubleClickLeavesTheAddSiteDialogOpen) {
    ExceptionsScreenModel model(std::make_shared<StubExceptions>(), std::make_shared<QuietHost>());
    test::ScreenHarness harness(QSize(480, 720));
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml")),
                             {{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    ASSERT_TRUE(harness.find(QStringLiteral("siteField")));
    // The dialog belongs to the page itself and not to the shell's dialog service, so its guard
    // against the second click is tested on its own.
    harness.clock().advance(150ms);
    harness.clickAt(QPointF(8, 8));
    EXPECT_TRUE(harness.find(QStringLiteral("siteField"))) << "the second click lands on the dim";
    harness.clock().advance(1s);
    harness.clickAt(QPointF(8, 8));
    EXPECT_FALSE(harness.find(QStringLiteral("siteField"))) << "later, the dim closes it";
}

// The cabinet left open: it follows the subscription status as it changes, and its days line
// counts down and goes with the expiry on the clock alone.
TEST(SideScreens, TheOpenCabinetFollowsTheStatusAndTheClock) {
    // Shared with the provider, which gives a copy of what is in here each time it runs. Changing
    // it alone does nothing; the provider has to be invalidated as well to be asked again.
    auto status = std::make_shared<SubscriptionStatus>();
    ProductSideShell shell([status](ProviderContainer& container) {
        container.overrideWith(subscriptionStatusProvider, [status](ProviderRef) -> QCoro::Task<SubscriptionStatus> {
            co_return *status;
        });
    });
    ASSERT_TRUE(shell.loaded);
    // Done after the shell is up and before the cabinet opens, so the page finds a signed-in,
    // verified account when it first looks.
    syncWait(shell.storage->account().storeSignIn("700100200", std::string("tok")));
    syncWait(shell.storage->account().markVerified());
    QPointer<QObject> cabinet = shell.open("cabinet", "personalCabinetScreen");
    ASSERT_TRUE(cabinet);
    const auto header = [&](const char* field) { return cabinet->property("header").toMap().value(field).toString(); };
    const auto card = [&](const char* field) { return cabinet->property("card").toMap().value(field).toString(); };
    // Counts the capabilities marked as available: none without a subscription and two with the
    // full one.
    const auto available = [&] {
        int n = 0;
        for (const QVariant& row : cabinet->property("capabilities").toList()) n += row.toMap().value("available").toBool();
        return n;
    };
    ASSERT_TRUE(ProductSideShell::pumpUntil([&] { return card("title") == QString::fromUtf8("Нет активной подписки"); }));
    EXPECT_EQ(available(), 0);

    *status = SubscriptionStatus{SubscriptionTier::full, std::nullopt, shell.harness.clock().utcNow() + 24h + 2h, false};
    // Tells the container that its value is out of date. The cabinet follows the provider, so it
    // is given the new status without being opened again. The end lies 26 hours ahead, which is
    // one full day.
    shell.container.invalidate(subscriptionStatusProvider);
    EXPECT_TRUE(ProductSideShell::pumpUntil([&] { return card("title") == QString::fromUtf8("🛡 Full VPN · Активен"); }))
        << card("title").toStdString();
    EXPECT_EQ(header("daysLine"), QString::fromUtf8("Осталось 1 день"));
    EXPECT_TRUE(card("expiryLine").startsWith(QString::fromUtf8("Подписка активна до ")));
    EXPECT_EQ(available(), 2);

    // 26 hours less 2 hours and 1 second leave 23:59:59, just under a day, so the line changes to
    // "less than 1 day". The further 24 hours put the end one second in the past. No status is
    // published in between: the clock alone moves the text.
    shell.harness.clock().advance(2h + 1s);
    EXPECT_EQ(header("daysLine"), QString::fromUtf8("Осталось меньше 1 дня"));
    shell.harness.clock().advance(24h);
    EXPECT_EQ(header("daysLine"), QString());
    EXPECT_EQ(card("expiryLine"), QString()) << "a passed date is no \"active until\"";
    shell.harness.screenshot("cabinet_expired_while_open");
}

// A news switch turned on, the screen closed while the backend thinks it over, and the backend
// refusing: the device takes its switch back, as the backend kept the old choice.
TEST(SideScreens, ARefusedNotificationSaveAfterTheScreenClosedIsTakenBack) {
    // Runs on the real clock, as its requests travel in real time, while the shell keeps its own
    // clock that stands still unless advanced.
    test::BackendWorld backend(std::make_shared<RealClock>());
    backend.main.route("GET", "/api/profile/notifications", [](const sandbox::RecordedRequest&) {
        return sandbox::Answer{.body = R"({"subscription_expiry_reminders":true,"marketing_news":false})"};
    });
    // The answer to the save is kept back until `release`, which gives the test the time to close
    // the screen while the request is under way.
    backend.main.expect("POST", "/api/profile/notifications", sandbox::Answer{.hold = true});
    const SessionTransport transport = backend.transport;
    ProductSideShell shell([transport](ProviderContainer& container) {
        container.overrideWith(sessionTransportProvider, [transport](const ProviderRef&) { return transport; });
    });
    ASSERT_TRUE(shell.loaded);
    syncWait(shell.storage->account().storeSignIn("700100200", std::string("tok")));
    syncWait(shell.storage->account().markVerified());
    QPointer<QObject> model = shell.open("notifications", "notificationSettingsScreen");
    ASSERT_TRUE(model);
    ASSERT_TRUE(ProductSideShell::pumpUntil([&] { return model->property("loaded").toBool(); }));

    QMetaObject::invokeMethod(model, "setMarketing", Q_ARG(bool, true));
    // Two requests: the read when the page opened and the save. Seeing the second shows that the
    // save has arrived and is now waiting for its answer.
    ASSERT_TRUE(ProductSideShell::pumpUntil([&] { return backend.main.requests().size() == 2; }));
    // The device's own switch is set before the backend has agreed. This is the value that has to
    // be taken back later.
    EXPECT_EQ(shell.storage->store().getBool(NotificationSettingsModel::kLocalKey), true);
    shell.closeScreen(model);
    ASSERT_TRUE(model.isNull());

    backend.main.release();
    // Back to false, the choice the backend reported when the page was read, although the page
    // that asked is long gone.
    EXPECT_TRUE(ProductSideShell::pumpUntil(
        [&] { return shell.storage->store().getBool(NotificationSettingsModel::kLocalKey) == false; }));
}

// "Войти" for a first login link while the backend holds its answer, then a second link rebuilds
// the link's screen, the first screen's objects deleted as the main loop deletes them; then the
// backend accepts the first code. The sign-in still ends as one does: the settings are read again,
// the link is dropped (so the gate shows home) and the snack bar says the device changed account.
TEST(SideScreens, ASignInUnderWayFinishesWhenASecondLinkRebuildsTheLoginScreen) {
    SideWorld world;
    SideShell shell(world, kGateBase);
    ASSERT_TRUE(shell.loaded);
    test::ScreenHarness& harness = shell.harness;

    ProviderContainer container;
    const std::shared_ptr<test::HandedLinks> links = handedLinksOf(container);
    const Subscription loginWatch = gateFollowsLoginLink(container, shell.gate);
    auto auth = std::make_shared<test::FakeLoginService>();
    // Makes the login wait until the test answers it, so the second link can come while the
    // sign-in is under way.
    auth->hold.emplace();
    auth->logins = {LoginResult::succeeded("700100200")};
    // Counts how often the settings are read again. It has to be one in the end: none would mean
    // that the sign-in was lost with the first screen, two that both screens finished it.
    int reloads = 0;
    const LoginViewModel::Services login = linkLoginServices(world, container, auth, [&reloads] { ++reloads; });
    ui::LoginScreenFactory logins(
        login, [&harness] { return std::make_shared<ui::ShellScreenHost>(harness.services(), nullptr, nullptr); });
    harness.services().addSingleton("LoginScreens", &logins);
    const std::shared_ptr<DeepLinkService> service = container.read(deepLinkProvider);

    // The product's loop: posted events and the deferred deletes of what they closed.
    const auto mainLoop = [](std::chrono::milliseconds span) {
        QEventLoop loop;
        QTimer::singleShot(span, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto pump = [&mainLoop](const std::function<bool()>& done) {
        return test::eventually(done, 20s, [&mainLoop] { mainLoop(20ms); });
    };
    // Reads one property of a named item, or gives a text that matches nothing if the item is not
    // there, so the waits can ask while the screen is being rebuilt.
    const auto shown = [&harness](const char* name, const char* property) {
        QQuickItem* item = harness.find(QString::fromLatin1(name));
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    };
    ASSERT_TRUE(pump([&] { return static_cast<bool>(links->onLink); }));

    links->onLink("veltrix://login?code=111111");
    ASSERT_TRUE(pump([&] { return shown("loginCodeField", "text") == QStringLiteral("111111"); }));
    harness.settle();
    // Watches the first screen's model without keeping it alive, so the test can tell when the
    // rebuild has deleted it.
    const QPointer<QObject> firstPage =
        harness.find(QStringLiteral("loginScreen"))->property("model").value<QObject*>();
    ASSERT_TRUE(firstPage);
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("loginSubmit")));
    // The sign-in has reached the login service and waits there. Only from here on does the second
    // link meet a sign-in under way.
    ASSERT_TRUE(pump([&] { return auth->calls == std::vector<std::string>{"login 111111"}; }));

    links->onLink("veltrix://login?code=222222");
    ASSERT_TRUE(pump([&] { return shown("loginCodeField", "text") == QStringLiteral("222222"); }));
    // Has to be true before the answer is given. With the first model still alive, the sign-in
    // could finish through it and the test would show nothing.
    ASSERT_TRUE(pump([&] { return firstPage.isNull(); })) << "the first link's screen and its model are gone";
    EXPECT_EQ(shown("loginSubmit", "label"), QString::fromUtf8("ПРОВЕРЯЕМ...")) << "the new screen shows the sign-in";

    // The held login now goes on to the one result listed, a sign-in as 700100200. The world was
    // signed in as 123456, so the account has changed, and that is what the snack bar has to say.
    auth->hold->answer(true);
    // The link dropped at the end is the second one, though the sign-in began with the first.
    // Nothing is left for the gate to show, so its login screen goes.
    EXPECT_TRUE(pump([&] { return harness.find(QStringLiteral("loginScreen")) == nullptr; }))
        << "the link is dropped and the gate shows home";
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(container.read(loginLinkIntentProvider));
    EXPECT_TRUE(pump([&] {
        return shown("snackBarText", "text") == QString::fromUtf8(LoginViewModel::kOtherAccountSnack);
    })) << shown("snackBarText", "text").toStdString();
    // The second link filled in its code and did not submit it, and the screen's rebuild did not
    // send the first code again.
    EXPECT_EQ(auth->calls, std::vector<std::string>{"login 111111"}) << "no second sign-in ran meanwhile";
    service->dispose();
}

}  // namespace
}  // namespace vx
