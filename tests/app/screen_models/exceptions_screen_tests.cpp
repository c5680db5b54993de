// The exceptions screen: the status panel per connection and rules, the catalog search, the
// tiles under the master switch, and the add-site, program and reset flows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "app/foundation/async/sync_wait.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/screen_models/list_edits.h"
#include "tests/app/screen_models/scripted_host.h"

namespace vx {
namespace {

using namespace std::string_literals;
using Result = ExceptionsApplyResult;

// Each case feeds one complete input to the panel function, with no model or source involved, and
// compares all the texts it can give.
TEST(ExceptionsPanel, TitleColourButtonAndOutcomeLine) {
    // Two sites and one program, which the green title counts as "сайтов — 2, приложений — 1". The
    // other set has one site, the count seen in the title of the rolled-back case.
    const VpnExceptionRules desired({"vk.com", "ya.ru"}, {}, {"c:\\games\\tool.exe"});
    const VpnExceptionRules other({"vk.com"}, {}, {});
    const VpnExceptionRules empty;
    // A held-back record matters only while its fingerprint is that of the desired rules.
    // heldDesired matches, so the panel says the new settings failed and offers "ПОВТОРИТЬ";
    // heldStale is about some other set, so the same rules count as merely not applied and get
    // "ПРИМЕНИТЬ".
    const HeldBack heldDesired{.failed = desired.fingerprint(), .good = other};
    const HeldBack heldStale{.failed = "0123456789abcdef", .good = other};
    constexpr auto on = VpnMode::gamingFirst;
    constexpr auto up = ConnectionStatus::connected;
    struct Case {
        const char* name;
        // Filled in the order: applying now, mode, connection, desired rules, applied rules,
        // held-back record, outcome of the last apply.
        ExceptionsPanelInput in;
        std::string title;
        PanelColour colour;
        std::optional<std::string> button;
        std::optional<std::string> outcome;
    };
    // The cases also fix which condition wins. Applying comes before the difference between
    // desired and applied, and hides the outcome line even though a result is present. Without a
    // connection, or in Smart Routing, the panel is grey whatever is desired. Only when Full VPN
    // is up are the two sets compared, and there no rules and an empty rule set must read the
    // same.
    const std::vector<Case> cases = {
        {"applying", {true, on, up, desired, other, {}, Result::applied}, "Переподключаем Full VPN…", PanelColour::cyan,
         {}, {}},
        {"off", {false, VpnMode::off, ConnectionStatus::disconnected, desired, {}, {}, {}},
         "Full VPN не подключён — исключения применятся при подключении.", PanelColour::grey, {}, {}},
        {"error", {false, on, ConnectionStatus::error, desired, {}, {}, {}},
         "Full VPN не подключён — исключения применятся при подключении.", PanelColour::grey, {}, {}},
        {"smart routing", {false, VpnMode::vorn, up, desired, {}, {}, {}},
         "Исключения работают в Full VPN. В Smart Routing весь трафик, кроме игр, и так идёт напрямую.",
         PanelColour::grey, {}, {}},
        {"applied", {false, on, up, desired, desired, {}, {}}, "Применено: сайтов — 2, приложений — 1.",
         PanelColour::green, {}, {}},
        {"nothing desired, nothing applied", {false, on, up, std::nullopt, std::nullopt, {}, Result::alreadyApplied},
         "Применено: исключений нет, весь трафик через VPN.", PanelColour::green, {}, "Эти исключения уже работают."s},
        {"an empty applied set is no exceptions", {false, on, up, empty, empty, {}, {}},
         "Применено: исключений нет, весь трафик через VPN.", PanelColour::green, {}, {}},
        {"not applied yet", {false, on, up, desired, other, heldStale, {}}, "Изменения ещё не применены.",
         PanelColour::amber, "ПРИМЕНИТЬ"s, {}},
        {"held back, rolled back", {false, on, up, desired, other, heldDesired, Result::rolledBack},
         "Новые настройки не подключились — работают прежние: сайтов — 1.", PanelColour::amber, "ПОВТОРИТЬ"s,
         "Не удалось подключиться с новыми исключениями — вернули прежние."s},
        {"held back without exceptions", {false, on, up, desired, std::nullopt, heldDesired, {}},
         "Новые настройки не подключились — работают прежние (без исключений).", PanelColour::amber, "ПОВТОРИТЬ"s, {}},
        {"busy", {false, on, ConnectionStatus::reconnecting, desired, {}, {}, Result::busy}, "Full VPN подключается…",
         PanelColour::cyan, {}, "Идёт подключение — попробуйте через несколько секунд."s},
    };
    for (const Case& c : cases) {
        const ExceptionsPanel p = exceptions_texts::panel(c.in);
        EXPECT_EQ(p.title, c.title) << c.name;
        EXPECT_EQ(p.colour, c.colour) << c.name;
        EXPECT_EQ(p.button, c.button) << c.name;
        EXPECT_EQ(p.outcomeLine, c.outcome) << c.name;
        // An empty optional never equals a string, so cases without a button expect no reconnect
        // line, and neither does "ПОВТОРИТЬ".
        EXPECT_EQ(p.reconnectLine.has_value(), c.button == "ПРИМЕНИТЬ") << c.name;
        // This is what a title joined from the non-zero counts would become if both counts were
        // zero; the empty set must get its own sentence.
        EXPECT_EQ(p.title.find("Применено: ."), std::string::npos) << c.name;
    }
}

// Three kinds of service: one with plain domains and search words, one whose domain is stored in
// Punycode, and one with neither a domain nor a program, which therefore has nothing to switch on.
// The tests rely on this order, both by index and in the expected search results.
VpnExceptionsCatalog sampleCatalog() {
    return {.version = 1,
            .services = {
                {"vk", "ВКонтакте", {"вк", "соцсеть"}, {"vk.com", "userapi.com"}, {}, "", "", ""},
                {"gos", "Госуслуги", {"gosuslugi"}, {"xn--c1aapkosapc.xn--p1ai"}, {}, "esia.gosuslugi.ru", "", ""},
                {"bank", "Банк", {"bank"}, {}, {}, "", "bank.exe не проверен", "Только сайт."},
            }};
}

// Matching ignores case, for Cyrillic too, and accepts a part of a word: "СОЦ" finds "соцсеть".
// Blanks alone count as no query. "госуслуги.рф" is neither in the title nor among the words; it
// is found because the stored xn-- domain is searched in the form the user sees.
TEST(ExceptionsCatalog, SearchFindsByTitleWordsAndShownDomains) {
    const VpnExceptionsCatalog catalog = sampleCatalog();
    VpnExceptionsSettings settings;
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"vk", "gos", "bank"}},       {"   ", {"vk", "gos", "bank"}}, {"ВКОНТ", {"vk"}},
        {"GOSUSLUGI", {"gos"}},            {"СОЦ", {"vk"}},                {"USERAPI", {"vk"}},
        {"госуслуги.рф", {"gos"}},         {"nothing", {}},
    };
    // The ids are compared as a list, so the catalog's order has to survive the search.
    for (const auto& [query, expected] : cases) {
        std::vector<std::string> ids;
        for (const CatalogService* s : exceptions_texts::visibleServices(catalog, settings, query)) ids.push_back(s->id);
        EXPECT_EQ(ids, expected) << query;
    }
    // Hiding works apart from the query: even with an empty one, 3 services less 1 hidden leaves
    // 2.
    settings.hidden = {"vk"};
    EXPECT_EQ(exceptions_texts::visibleServices(catalog, settings, "").size(), 2u);
}

TEST(ExceptionsCatalog, TilesFollowTheMasterSwitchAndTheFirstCheck) {
    const VpnExceptionsCatalog catalog = sampleCatalog();
    VpnExceptionsSettings settings;
    // With the master switch off, a tile keeps its own on state and only its switch is disabled,
    // so turning the master on again brings back the earlier choices.
    settings.masterChoice = false;
    settings.defaultOn = {"vk"};
    settings.sites = {{"xn--d1acufc.xn--p1ai", true}};
    settings.apps = {{"c:\\games\\tool.exe", "tool", true}};

    // The last argument is the set of service ids to mark as new; the later calls pass none.
    const ServiceTile vk = exceptions_texts::serviceTile(catalog.services[0], settings, {"vk"});
    EXPECT_TRUE(vk.isNew);
    EXPECT_EQ(vk.lines, (std::vector<std::string>{"Сайты: vk.com, userapi.com", "Программа для Windows: нет"}));
    EXPECT_FALSE(vk.switchEnabled);
    // Having no domains, this tile gets no "Сайты" line at all, while the missing program is still
    // spelled out. The unchecked part and the note follow, and the closing line explains the dead
    // switch.
    const ServiceTile bank = exceptions_texts::serviceTile(catalog.services[2], settings, {});
    EXPECT_EQ(bank.lines, (std::vector<std::string>{"Программа для Windows: нет",
                                                    "Не проверено, идёт через VPN: bank.exe не проверен",
                                                    "Только сайт.", "Пока нечего включить: ничего не проверено."}));
    EXPECT_FALSE(bank.on);
    // The domain is stored as Punycode and shown decoded, so the title differs from the key in the
    // settings.
    const OwnTile site = exceptions_texts::siteTile(settings.sites[0], settings);
    EXPECT_EQ(site.title, "домен.рф");
    EXPECT_TRUE(site.on);
    EXPECT_FALSE(site.switchEnabled);

    // The third argument holds the program files that were found, the fourth tells whether the
    // search for them has been done. A path missing from the set is reported as not found only
    // after that search; before it, the subtitle stays the bare path.
    EXPECT_EQ(exceptions_texts::programTile(settings.apps[0], settings, {}, false).subtitle, "c:\\games\\tool.exe");
    EXPECT_EQ(exceptions_texts::programTile(settings.apps[0], settings, {}, true).subtitle,
              "Файл не найден: c:\\games\\tool.exe");
    EXPECT_EQ(exceptions_texts::programTile(settings.apps[0], settings, {"c:\\games\\tool.exe"}, true).subtitle,
              "c:\\games\\tool.exe");

    // The master switch is needed but not enough: the service with nothing to turn on stays
    // disabled. A program whose file was not found can still be switched.
    settings.masterChoice = true;
    EXPECT_TRUE(exceptions_texts::serviceTile(catalog.services[0], settings, {}).switchEnabled);
    EXPECT_FALSE(exceptions_texts::serviceTile(catalog.services[2], settings, {}).switchEnabled);
    EXPECT_TRUE(exceptions_texts::programTile(settings.apps[0], settings, {}, true).switchEnabled);
}

// Holds the screen's data in plain fields that a test edits directly. The calls that the dialog
// tests count are written to one log in the order they came; most of the others finish at once and
// change nothing.
class FakeSource final : public ExceptionsScreenSource {
public:
    // Loaded and eligible from the start, so a model built on this source shows its full list
    // without a load.
    ExceptionsScreenView current{.loaded = true, .eligible = true};
    VpnExceptionsCatalog cat = sampleCatalog();
    // What the file picker returns; empty stands for a cancelled dialog.
    std::optional<std::string> picked;
    std::vector<std::string> calls;
    // Set by onChange and called by a test after it edits current. There is room for one callback,
    // so a second model on the same source takes the place of the first.
    std::function<void()> changed;

    ExceptionsScreenView view() const override { return current; }
    const VpnExceptionsCatalog& catalog() const override { return cat; }
    VpnState vpnState() const override { return {}; }
    std::optional<VpnExceptionRules> desiredRules() const override { return std::nullopt; }
    std::optional<VpnExceptionRules> appliedRules() const override { return std::nullopt; }
    void onChange(std::function<void()> callback) override { changed = std::move(callback); }
    QCoro::Task<> load() override { co_return; }
    QCoro::Task<> setMasterOn(bool) override { co_return; }
    QCoro::Task<> setServiceOn(std::string, bool) override { co_return; }
    QCoro::Task<> removeService(std::string) override { co_return; }
    QCoro::Task<> setSiteOn(std::string, bool) override { co_return; }
    QCoro::Task<> removeSite(std::string) override { co_return; }
    // Returns the refusal to show, or nothing when the site was added. The duplicate check
    // compares the exact text, so "example.ru" is accepted the first time and refused the second.
    // It does not call changed, so the model must show the new tile once its own call has
    // finished.
    QCoro::Task<std::optional<std::string>> addSite(std::string typed) override {
        calls.push_back("add site " + typed);
        for (const CustomSite& site : current.settings.sites) {
            if (site.domain == typed) co_return "Этот сайт уже в списке.";
        }
        if (typed == "1.2.3.4") co_return "IP-адреса добавлять нельзя — только адрес сайта.";
        current.settings.sites.push_back({typed, true});
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<std::string>> pickProgram() override {
        calls.push_back("pick");
        // A copy is handed over, so later picks give the same path until the test sets another.
        std::optional<std::string> answer = picked;
        co_return answer;
    }
    // Every request is logged, refused or not. The comparison is case-sensitive and looks only at
    // the end of the path.
    QCoro::Task<std::optional<std::string>> addProgram(std::string path) override {
        calls.push_back("add program " + path);
        if (path.ends_with("chrome.exe")) {
            co_return "Браузер нельзя исключить целиком — добавьте нужный сайт через «Добавить сайт».";
        }
        co_return std::nullopt;
    }
    QCoro::Task<> setAppOn(std::string, bool) override { co_return; }
    QCoro::Task<> removeApp(std::string) override { co_return; }
    // Only logs the call and leaves current alone; the test counts how often it gets here.
    QCoro::Task<> reset() override {
        calls.push_back("reset");
        co_return;
    }
    QCoro::Task<> apply() override { co_return; }
};

// One model goes through all the flows in turn, so the later checks depend on what the earlier
// steps left in the source and the host.
TEST(ExceptionsScreen, DialogsAndPrograms) {
    auto source = std::make_shared<FakeSource>();
    auto host = std::make_shared<test::ScriptedHost>();
    ExceptionsScreenModel model(source, host);

    EXPECT_FALSE(syncWait(model.runSubmitSite("1.2.3.4")));
    EXPECT_EQ(model.siteRefusalValue(), "IP-адреса добавлять нельзя — только адрес сайта.");
    EXPECT_TRUE(syncWait(model.runSubmitSite("example.ru")));
    // An accepted site has to clear the refusal left by the previous attempt, or the old text
    // would stay under the field.
    EXPECT_FALSE(model.siteRefusalValue().has_value());
    EXPECT_FALSE(syncWait(model.runSubmitSite("example.ru")));
    EXPECT_EQ(model.siteRefusalValue(), "Этот сайт уже в списке.");
    EXPECT_EQ(model.siteTiles().size(), 1u);

    // With picked empty the flow must end quietly: the single snack expected below belongs to the
    // browser, not to this step.
    syncWait(model.runAddProgram());  // cancelled
    source->picked = "c:\\program files\\google\\chrome\\application\\chrome.exe";
    syncWait(model.runAddProgram());
    source->picked = "c:\\games\\tool.exe";
    syncWait(model.runAddProgram());
    // Three picks, one message: a cancelled pick and an accepted program say nothing.
    EXPECT_EQ(host->snacks,
              std::vector<std::string>{"Браузер нельзя исключить целиком — добавьте нужный сайт через «Добавить сайт»."});

    // The confirmation can be dismissed, declined or accepted. Only the last may reach the source,
    // hence one reset for three runs.
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        host->answer = answer;
        syncWait(model.runReset());
    }
    EXPECT_EQ(std::count(source->calls.begin(), source->calls.end(), "reset"), 1);
    EXPECT_EQ(std::count(source->calls.begin(), source->calls.end(), "pick"), 3);

    model.setSearch(QStringLiteral("nothing"));
    EXPECT_TRUE(model.serviceTiles().empty());
    EXPECT_EQ(model.siteTiles().size(), 1u);  // the own lists stay
}

// The steps, applied in turn to the first list, give the second; none when rows swapped places.
TEST(ListEdits, TurnOneKeyedListIntoAnother) {
    using Keys = std::vector<std::string_view>;
    struct Case {
        const char* name;
        Keys before;
        Keys after;
        // An empty list of steps means the lists are already equal; no list means that steps
        // cannot describe the change and the caller has to replace the rows.
        std::optional<std::vector<ListEdit>> edits;
    };
    // A step is insert or remove, first row, count. Removals come first and run from the bottom
    // up, so that each leaves the rows above it in place: from a b c d e, taking row 4 and then
    // rows 1-2 leaves a d. Insertions follow from the top down, with positions in the finished
    // list: a b c loses row 1, gets x at 0, then y z at 3, giving x a c y z. A repeated key gives
    // no steps, as it does not tell one row.
    const std::vector<Case> cases = {
        {"the same", {"a", "b"}, {"a", "b"}, std::vector<ListEdit>{}},
        {"one added at the end", {"a", "b"}, {"a", "b", "c"}, std::vector<ListEdit>{{true, 2, 1}}},
        {"one taken from the middle", {"a", "b", "c"}, {"a", "c"}, std::vector<ListEdit>{{false, 1, 1}}},
        {"runs taken, the last first", {"a", "b", "c", "d", "e"}, {"a", "d"},
         std::vector<ListEdit>{{false, 4, 1}, {false, 1, 2}}},
        {"taken and added", {"a", "b", "c"}, {"x", "a", "c", "y", "z"},
         std::vector<ListEdit>{{false, 1, 1}, {true, 0, 1}, {true, 3, 2}}},
        {"from nothing", {}, {"a", "b"}, std::vector<ListEdit>{{true, 0, 2}}},
        {"to nothing", {"a", "b"}, {}, std::vector<ListEdit>{{false, 0, 2}}},
        {"two swapped", {"a", "b", "c"}, {"a", "c", "b"}, std::nullopt},
        {"a key twice", {"a", "a"}, {"a"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::vector<ListEdit>> edits = listEdits(c.before, c.after);
        EXPECT_EQ(edits, c.edits) << c.name;
        // The comparison above has already judged this case, and there is nothing to replay.
        if (!edits) continue;
        Keys rows = c.before;
        for (const ListEdit& edit : *edits) {
            if (edit.insert) {
                // The same index serves both lists: with the removals done and the insertions
                // going downwards, everything above edit.first is already as in the final list.
                rows.insert(rows.begin() + edit.first, c.after.begin() + edit.first,
                            c.after.begin() + edit.first + edit.count);
            } else {
                rows.erase(rows.begin() + edit.first, rows.begin() + edit.first + edit.count);
            }
        }
        EXPECT_EQ(rows, c.after) << c.name;
    }
}

// What a list model told its views, one line a signal.
struct ListSignals {
    // The handlers keep this pointer and no context object ends the connections, so the struct
    // must not be copied or moved, and the model must send none of these signals once it is gone.
    explicit ListSignals(QAbstractItemModel& model) {
        const auto span = [](int first, int last) { return std::to_string(first) + "-" + std::to_string(last); };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this, span](const QModelIndex&, int first, int last) {
            said.push_back("insert " + span(first, last));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this, span](const QModelIndex&, int first, int last) {
            said.push_back("remove " + span(first, last));
        });
        // The names of the changed roles follow the rows. In Qt an empty role list means that any
        // role may have changed, and such a line ends after the rows.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, span, &model](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                             std::string line = "change " + span(first.row(), last.row());
                             for (const int role : roles) line += " " + model.roleNames().value(role).toStdString();
                             said.push_back(line);
                         });
        // No case expects a reset, a move or a layout change. They are recorded so that a model
        // that falls back on one fails the comparison.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { said.push_back("reset"); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this] { said.push_back("move"); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { said.push_back("layout"); });
    }
    std::vector<std::string> said;
};

// Every row's every role, to compare a list kept up to date with one made afresh.
std::vector<std::vector<QVariant>> rowsOf(const QAbstractItemModel& model) {
    std::vector<std::vector<QVariant>> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        std::vector<QVariant> values;
        for (const int role : model.roleNames().keys()) values.push_back(model.data(model.index(row, 0), role));
        rows.push_back(std::move(values));
    }
    return rows;
}

// Rows 0-4 are the notice, the master switch, the status, the caption and the search; the
// services are 5-7, the sites' caption 8, the sites 9-13, the add button 14, the programs 17-18.
TEST(ExceptionsList, AChangeTellsOnlyOfTheRowsItTouches) {
    using Change = std::function<void(FakeSource&, ExceptionsScreenModel&)>;
    struct Case {
        const char* name;
        Change change;
        // The signals in the order they were sent; a right set in the wrong order fails too.
        std::vector<std::string> said;
    };
    // Edits the source's data in place and then reports it through the callback, the way a
    // settings change reaches the model. The model is left to find out by itself what differs.
    const auto edit = [](std::function<void(ExceptionsScreenView&)> what) {
        return [what](FakeSource& source, ExceptionsScreenModel&) {
            what(source.current);
            source.changed();
        };
    };
    // Types the texts one after another into the same model, so the signals add up. "вк" leaves
    // row 5 and removes 6-7. "вкx" removes that row too, and one row for the empty result takes
    // its place. Clearing inserts the three services at 5-7, which pushes that row down to 8,
    // where it is removed.
    const auto search = [](std::vector<const char*> typed) {
        return [typed](FakeSource&, ExceptionsScreenModel& model) {
            for (const char* text : typed) model.setSearch(QString::fromUtf8(text));
        };
    };
    // The row is the start of the section plus the index: site 2 is 9 + 2 = 11, and a sixth site
    // lands on 14, moving the add button down. A report with no difference sends no signal. With
    // the master off, service 7 is not mentioned because its switch was disabled before as well,
    // and sites and programs change in one role only.
    const std::vector<Case> cases = {
        {"nothing but the connection", edit([](ExceptionsScreenView&) {}), {}},
        {"one site removed", edit([](ExceptionsScreenView& v) { v.settings.sites.erase(v.settings.sites.begin() + 2); }),
         {"remove 11-11"}},
        {"one site switched", edit([](ExceptionsScreenView& v) { v.settings.sites[3].on = false; }), {"change 12-12"}},
        {"one site added", edit([](ExceptionsScreenView& v) { v.settings.sites.push_back({"f.ru", true}); }),
         {"insert 14-14"}},
        {"a program's file found", edit([](ExceptionsScreenView& v) { v.installed.insert("c:\\games\\two.exe"); }),
         {"change 18-18"}},
        {"a service hidden", edit([](ExceptionsScreenView& v) { v.settings.hidden = {"gos"}; }), {"remove 6-6"}},
        {"the master switch off", edit([](ExceptionsScreenView& v) { v.settings.masterChoice = false; }),
         {"change 5-6", "change 9-13 switchEnabled", "change 17-18 switchEnabled"}},
        {"the sites in another order", edit([](ExceptionsScreenView& v) {
             // Reversed keys cannot be reached by removals and insertions of single runs, so the
             // whole section is taken out and put back.
             std::reverse(v.settings.sites.begin(), v.settings.sites.end());
         }),
         {"remove 9-13", "insert 9-13"}},
        {"the search narrowed, then nothing found, then cleared", search({"вк", "вкx", ""}),
         {"remove 6-7", "remove 5-5", "insert 5-5", "insert 5-7", "remove 8-8"}},
    };
    // Each case gets its own source and model, since the edits stay in the source.
    for (const Case& c : cases) {
        auto source = std::make_shared<FakeSource>();
        // The switches start out enabled, so that turning the master off has something to change.
        source->current.settings.masterChoice = true;
        source->current.settings.defaultOn = {"vk"};
        for (const char* domain : {"a.ru", "b.ru", "c.ru", "d.ru", "e.ru"}) source->current.settings.sites.push_back({domain, true});
        source->current.settings.apps = {{"c:\\games\\one.exe", "one", true}, {"c:\\games\\two.exe", "two", false}};
        // The search is marked as done and only the first program was found, so row 18 starts as a
        // missing file and finding it changes that row alone.
        source->current.installed = {"c:\\games\\one.exe"};
        source->current.installedChecked = true;
        ExceptionsScreenModel model(source, std::make_shared<test::ScriptedHost>());
        // The row numbers in the table hold only for this starting layout, so a different count
        // stops the test here.
        ASSERT_EQ(model.list()->rowCount(), 22) << c.name;
        // Checks Qt's model rules at every signal and ends the process on a breach, such as a row
        // count that does not fit the rows announced.
        QAbstractItemModelTester tester(model.list(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Connected after the model is built, so that only the signals of the change are recorded.
        ListSignals told(*model.list());
        c.change(*source, model);
        EXPECT_EQ(told.said, c.said) << c.name;
        // Made after the change, both to read the edited data and because a new model takes over
        // the source's only callback.
        ExceptionsScreenModel fresh(source, std::make_shared<test::ScriptedHost>());
        // The query lives in the model and not in the source, so it has to be carried over for the
        // rows to be comparable.
        fresh.setSearch(model.search());
        // The signals alone could be right while a row still holds old values; comparing every
        // role with a freshly built list catches that.
        EXPECT_EQ(rowsOf(*model.list()), rowsOf(*fresh.list())) << c.name << ": the rows as a new list shows them";
    }
}

}  // namespace
}  // namespace vx
