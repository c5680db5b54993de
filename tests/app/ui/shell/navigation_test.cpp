// The navigator, the dialog service and the gate in the real shell, driven through its window.

#include <gtest/gtest.h>

#include <QQmlComponent>

#include "app/ui/gate/root_gate.h"
#include "tests/app/ui/shell/collected.h"
#include "tests/support/eventually.h"
#include "tests/support/screen_harness.h"

namespace vx::ui {
namespace {

using namespace std::chrono_literals;

// Drives the shell's QML in a test window and checks what reaches it: pushed pages, dialogs and
// the log lines about the page on top. ShellFixture registers the gate, loads the shell with the
// gate as its base screen and hands the tests the navigator and the dialog service. Pushes and
// questions return tasks, which Collected starts and keeps, so a test can click or pop before it
// reads the answer. Tests let the harness settle after a change before they search the item tree.
// ToldShell adds a log capture that has to be in place before the shell loads.
const QUrl kShell(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml"));
const QUrl kPushed = QUrl::fromLocalFile(QStringLiteral(VX_TEST_QML_DIR "/Pushed.qml"));
const QUrl kNamedItems = QUrl::fromLocalFile(QStringLiteral(VX_TEST_QML_DIR "/NamedItems.qml"));

struct ShellFixture : ::testing::Test {
    ShellFixture() {
        // Registered before the load below, so that the name is known when the shell's QML is
        // first evaluated.
        harness.services().addSingleton("Gate", &gate);
        // Owned by the engine, so it outlives the shell's loader.
        auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
        // The source is given inline; the URL names no file to read and is only the base for
        // relative references in that text.
        base->setData("import QtQuick\nimport \"qrc:/Veltrix/gate\"\nRootGate {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
        shell = harness.load(kShell, {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}});
    }
    Navigator& navigator() { return harness.services().navigator(); }
    // Initial properties for the pushed page. The label ends up in the item's name, so "first" is
    // found as "pushed-first".
    QVariantMap label(const char* text) { return {{QStringLiteral("label"), QString::fromUtf8(text)}}; }

    // Declared before the harness, so it is destroyed after it: the harness was given a plain
    // pointer to this gate.
    RootGate gate;
    test::ScreenHarness harness;
    // Stays null when the load gives no root item. ASSERT_ macros cannot be used in a constructor,
    // so each test checks this first.
    QQuickItem* shell = nullptr;
};

TEST_F(ShellFixture, APushAnswersThePoppedValueAndAVetoKeepsTheScreen) {
    ASSERT_TRUE(shell);
    // The task starts at once and stays pending until this page is popped, so both pushes are open
    // at the same time, the second above the first.
    test::Collected<QVariant> first(navigator().push(kPushed, label("first")));
    test::Collected<QVariant> second(navigator().push(kPushed, label("second")));
    harness.settle();
    // The depth counts pushed pages only; the gate's page underneath is not included.
    EXPECT_EQ(navigator().depth(), 2);
    ASSERT_TRUE(harness.find(QStringLiteral("pushed-second")));

    harness.find(QStringLiteral("pushed-second"))->setProperty("canPop", false);
    int vetoes = 0;
    QObject::connect(&navigator(), &Navigator::popVetoed, [&] { ++vetoes; });
    // A refused pop returns false, signals once and leaves the pusher waiting. Its value is
    // dropped: the answer that arrives later is the 42 given to forcePop(), which does not heed
    // canPop.
    EXPECT_FALSE(navigator().pop(QStringLiteral("ignored")));
    EXPECT_EQ(vetoes, 1);
    EXPECT_FALSE(second.done());
    EXPECT_TRUE(navigator().forcePop(42));
    harness.settle();
    ASSERT_TRUE(second.done());
    EXPECT_EQ(second.value(), QVariant(42));
    EXPECT_FALSE(harness.find(QStringLiteral("pushed-second")));

    // The answer is there as soon as pop() returns, with no settle between. A pop without a value
    // answers with an invalid QVariant.
    EXPECT_TRUE(navigator().pop());
    ASSERT_TRUE(first.done());
    EXPECT_FALSE(first.value().isValid());
    // The gate's page at the bottom is never popped.
    EXPECT_FALSE(navigator().pop());
}

TEST_F(ShellFixture, AScreenPushedAboveTheGateSurvivesAGateSwitch) {
    ASSERT_TRUE(shell);
    // No inputs have been set yet, and the gate's defaults choose the splash page.
    ASSERT_TRUE(harness.find(QStringLiteral("splashScreen")));
    navigator().open(kPushed, label("cabinet"));
    harness.settle();

    RootGateInputs inputs;
    inputs.storage = StorageState::loaded;
    inputs.updateRequired = true;
    gate.setInputs(inputs);
    harness.settle();
    // The gate has switched underneath: its screen is the new one, while the depth is still 1 and
    // the pushed page is still in the tree.
    EXPECT_EQ(gate.screen(), QStringLiteral("updateRequired"));
    EXPECT_EQ(navigator().depth(), 1);
    EXPECT_TRUE(harness.find(QStringLiteral("pushed-cabinet")));

    EXPECT_TRUE(navigator().pop());
    harness.settle();
    // The pop uncovers the page the gate chose in the meantime, not the one that was there when
    // the screen was pushed.
    EXPECT_FALSE(harness.find(QStringLiteral("splashScreen")));
    auto* page = harness.find(QStringLiteral("updateRequiredScreen"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("screenName").toString(), QStringLiteral("updateRequired"));
}

// Leaves the icon and the filled flag at their defaults, so such a dialog is expected to show
// neither.
ConfirmLook plainConfirm(const char* title, const char* text, const char* confirm) {
    return {.title = QString::fromUtf8(title),
            .text = QString::fromUtf8(text),
            .cancelLabel = QStringLiteral("ОТМЕНА"),
            .confirmLabel = QString::fromUtf8(confirm)};
}

// Each confirmation's own labels, icon and filled button are what the dialog shows.
TEST_F(ShellFixture, AConfirmationShowsItsOwnLabelsIconAndFilledButton) {
    ASSERT_TRUE(shell);
    struct Case {
        ConfirmLook look;
        // Written out by hand for each case: the look without an icon expects false, the one with
        // "link" expects true.
        bool iconShown;
    };
    const std::vector<Case> cases = {
        {plainConfirm("Очистить кэш?", "Будет удалён локальный кэш подписки.", "УДАЛИТЬ"), false},
        {{.title = QStringLiteral("Нужен аккаунт"),
          .text = QStringLiteral("Для подключения войдите в профиль."),
          .cancelLabel = QStringLiteral("Отмена"),
          .confirmLabel = QStringLiteral("Перейти в профиль"),
          .icon = QStringLiteral("link"),
          .confirmFilled = true},
         true},
    };
    for (const Case& c : cases) {
        test::Collected<bool> asked(harness.services().dialogs().confirm(c.look));
        harness.settle();
        const QString name = c.look.title;
        ASSERT_TRUE(harness.find(QStringLiteral("dialogTitle"))) << name.toStdString();
        EXPECT_EQ(harness.find(QStringLiteral("dialogTitle"))->property("text").toString(), c.look.title);
        EXPECT_EQ(harness.find(QStringLiteral("dialogCancel"))->property("label").toString(), c.look.cancelLabel);
        EXPECT_EQ(harness.find(QStringLiteral("dialogConfirm"))->property("label").toString(), c.look.confirmLabel);
        // find() gives null for an absent item, so comparing with null checks both presence and
        // absence in one line.
        EXPECT_EQ(harness.find(QStringLiteral("dialogIcon")) != nullptr, c.iconShown) << name.toStdString();
        EXPECT_EQ(harness.find(QStringLiteral("dialogConfirmFill")) != nullptr, c.look.confirmFilled)
            << name.toStdString();
        EXPECT_FALSE(harness.find(QStringLiteral("dialogCancelFill"))) << name.toStdString();
        // One file name for each look, so the second round does not overwrite the first picture.
        harness.screenshot(c.look.confirmFilled ? "confirm-dialog-filled-480x720" : "confirm-dialog-plain-480x720");
        harness.clock().advance(1s);
        ASSERT_TRUE(harness.click(QStringLiteral("dialogCancel")));
        ASSERT_TRUE(asked.done());
        EXPECT_FALSE(asked.value());
        // Lets the answered dialog leave before the next round, whose lookups use the same item
        // names.
        harness.settle();
    }
}

TEST_F(ShellFixture, DialogsAnswerByTheirButtonsAnOutsideTapIsNoAndTheyQueue) {
    ASSERT_TRUE(shell);
    DialogService& dialogs = harness.services().dialogs();
    test::Collected<bool> leave(dialogs.confirm(plainConfirm("Выйти?", "Сессия будет завершена.", "ВЫЙТИ")));
    // Asked while the first question is still open, so it waits; the title checked below is still
    // the first one's.
    test::Collected<bool> reset(dialogs.confirm(plainConfirm("Сбросить?", "Настройки вернутся.", "СБРОСИТЬ")));
    harness.settle();
    auto* title = harness.find(QStringLiteral("dialogTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Выйти?"));
    harness.screenshot("confirm-dialog-480x720");
    // Each answer comes a while after its dialog opened: a press at once would be taken for the
    // second click of the double click that opened it.
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(leave.done());
    EXPECT_TRUE(leave.value());

    harness.settle();
    // Looked up again, since the item found earlier belonged to the dialog that has just been
    // answered.
    title = harness.find(QStringLiteral("dialogTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Сбросить?"));
    harness.clock().advance(1s);
    // The window's corner lies outside the dialog, and a tap there answers the same as cancel.
    harness.clickAt({5, 5});
    ASSERT_TRUE(reset.done());
    EXPECT_FALSE(reset.value());

    test::Collected<bool> third(dialogs.confirm(plainConfirm("Ещё?", "", "ДА")));
    harness.settle();
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(third.done());
    EXPECT_FALSE(third.value());
    // Nothing else was queued, so no dialog takes the place of the third.
    EXPECT_FALSE(harness.find(QStringLiteral("dialogTitle")));
}

// The navigation log switched on and its lines kept, from before the shell attaches.
struct NavigationLines {
    NavigationLines() {
        QLoggingCategory::setFilterRules(QStringLiteral("vx.ui.navigation.debug=true"));
        // Qt takes a plain function as its handler, with no room for an object. The previous
        // handler and the kept lines are therefore static, and only one capture may exist at a
        // time.
        previous = qInstallMessageHandler(&NavigationLines::take);
    }
    ~NavigationLines() {
        // The handler goes back first, while the lines are still there. They are cleared because
        // they are static and would otherwise show up in the next test.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        lines().clear();
    }
    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }
    // Lines of the navigation category are kept and not passed on; other messages go to the
    // handler that was installed before.
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && qstrcmp(context.category, lcNavigation().categoryName()) == 0) {
            lines() << message;
        } else if (previous) {
            previous(type, context, message);
        }
    }
    static inline QtMessageHandler previous = nullptr;
};

// The order of the bases matters: NavigationLines is built before ShellFixture and destroyed after
// it, so the log is captured from the shell's load to its end.
struct ToldShell : NavigationLines, ShellFixture {
    // Waits up to 30 seconds, settling between tries, until the newest line equals the text
    // exactly. Lines told on the way there do not fail it.
    bool lastIs(const QString& line) {
        return test::eventually([&] { return !lines().isEmpty() && lines().last() == line; }, std::chrono::seconds(30),
                                [&] { harness.settle(); });
    }
};

TEST_F(ToldShell, TheScreenOnTopAtRestIsToldWithTheNamedItemsAClickThereReaches) {
    ASSERT_TRUE(shell);
    harness.settle();
    // The gate's page, inside its loaders, by the name the gate gave it.
    ASSERT_TRUE(test::eventually([&] { return !lines().isEmpty(); }, std::chrono::seconds(30), [&] { harness.settle(); }));
    EXPECT_TRUE(lines().last().startsWith(QStringLiteral("top splash: "))) << lines().join('\n').toStdString();

    navigator().open(kNamedItems);
    // After the page's name come its named items, each with the point where a click reaches it:
    // namedItems@240,360 is the middle of a 480 by 720 window.
    const QString atFirst = QStringLiteral("top namedItems: namedItems@240,360 inWindow@30,35 list@100,150 inView@100,160");
    EXPECT_TRUE(lastIs(atFirst)) << lines().join('\n').toStdString();
    // Frames that draw the same layout tell nothing more.
    const qsizetype told = lines().size();
    harness.settle();
    harness.settle();
    EXPECT_EQ(lines().size(), told);

    // Scrolling by 100 moves the content up by 100. inView drops out of the line and belowView
    // takes its point, 100,160, while the list itself stays at 100,150.
    harness.find(QStringLiteral("list"))->setProperty("contentY", 100);
    const QString scrolled = QStringLiteral("top namedItems: namedItems@240,360 inWindow@30,35 list@100,150 belowView@100,160");
    EXPECT_TRUE(lastIs(scrolled)) << lines().join('\n').toStdString();
    // Nothing was told while the page slid in.
    for (const QString& line : lines()) {
        // This has to run before the focus and dialog steps below, whose lines start the same way
        // but equal neither text.
        if (line.startsWith(QStringLiteral("top namedItems:"))) EXPECT_TRUE(line == atFirst || line == scrolled) << line.toStdString();
    }
    // A click a field took moves nothing: its focus is told.
    harness.find(QStringLiteral("inWindow"))->forceActiveFocus();
    EXPECT_TRUE(lastIs(scrolled + QStringLiteral(" focus:inWindow"))) << lines().join('\n').toStdString();

    // A dialog over the page takes the clicks: its named items follow " over:", and go with it.
    test::Collected<bool> asked(harness.services().dialogs().confirm(plainConfirm("Ещё?", "", "ДА")));
    // " over:" must follow the items directly, so the focus part has to be gone while the dialog
    // is up. Of the dialog's own items only one is looked for, by its whole name between the space
    // and the "@".
    const auto overPart = [&] {
        const QString& last = lines().last();
        return last.startsWith(scrolled + QStringLiteral(" over:")) && last.contains(QStringLiteral(" dialogCancel@"));
    };
    EXPECT_TRUE(test::eventually(overPart, std::chrono::seconds(30), [&] { harness.settle(); }))
        << lines().join('\n').toStdString();
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("dialogCancel")));
    EXPECT_TRUE(asked.done());
    // Only the absence of " over:" is required, so the check does not depend on whether the focus
    // is told again.
    EXPECT_TRUE(test::eventually([&] { return !lines().last().contains(QStringLiteral(" over:")); },
                                 std::chrono::seconds(30), [&] { harness.settle(); }))
        << lines().join('\n').toStdString();

    EXPECT_TRUE(navigator().pop());
    // No inputs were given to the gate in this test, so the page uncovered is still the splash.
    EXPECT_TRUE(test::eventually([&] { return lines().last().startsWith(QStringLiteral("top splash: ")); },
                                 std::chrono::seconds(30), [&] { harness.settle(); }))
        << lines().join('\n').toStdString();
}

}  // namespace
}  // namespace vx::ui
