// The exceptions screen with long own lists in a real window, over the real exceptions
// controller: the list makes only the rows in sight, a change to one entry leaves every other
// row's delegate and switch as it was, and Tab leads through every row, made yet or not.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <map>

#include "app/ui/shell/navigator.h"
#include "tests/support/eventually.h"
#include "tests/support/exceptions_world.h"
#include "tests/support/screen_harness.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

struct ExceptionsScreenWindow {
    // `inShell`: pushed onto the application shell, which owns the focus and the page keys.
    ExceptionsScreenWindow(int sites, int programs, QSize size = {480, 720}, bool inShell = false)
        : world(clock, sites, programs), harness(size, clock) {
        world.model().start();
        const QUrl url(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml"));
        const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(&world.model())}};
        if (inShell) {
            auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
            base->setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
            if (harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml")),
                             {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}})) {
                harness.services().navigator().open(url, properties);
                harness.settle();
                screen = harness.find(QStringLiteral("vpnExceptionsScreen"));
            }
        } else {
            screen = harness.load(url, properties);
        }
        harness.settle();
    }
    ~ExceptionsScreenWindow() { harness.unload(); }

    QQuickItem* list() const { return harness.find(QStringLiteral("sideColumn")); }
    QAbstractItemModel& rows() { return *world.model().list(); }
    QVariant role(int row, const char* name) {
        return rows().data(rows().index(row, 0), rows().roleNames().key(name));
    }
    int rowOf(const std::string& key) {
        for (int row = 0; row < rows().rowCount(); ++row) {
            if (role(row, "key").toString().toStdString() == key) return row;
        }
        return -1;
    }
    void showRow(int row) {
        QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
        harness.settle();
    }
    // Lets the controller's stored edit come back to the screen.
    bool waitFor(const std::function<bool()>& done) {
        return test::eventually(done, 30s, [this] {
            clock->advance(100ms);
            QCoreApplication::processEvents();
        });
    }
    std::size_t storedSites() { return world.controller().state().settings.sites.size(); }
    // The rows the list has made, those pooled for reuse aside.
    // The row at the top edge of the list's view.
    int firstShownRow() {
        int index = -1;
        QMetaObject::invokeMethod(list(), "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10),
                                  Q_ARG(qreal, list()->property("contentY").toReal() + 1));
        return index;
    }
    // Whether the item lies whole in the list's view.
    bool inView(QQuickItem* item) {
        if (!item || !item->isVisible()) return false;
        const QRectF box = item->mapRectToItem(list(), QRectF(0, 0, item->width(), item->height()));
        return box.top() >= 0 && box.bottom() <= list()->height();
    }
    int madeRows() {
        auto* content = qvariant_cast<QQuickItem*>(list()->property("contentItem"));
        int made = 0;
        for (QQuickItem* child : content->childItems()) made += child->isVisible() && child->property("kind").isValid();
        return made;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    test::ExceptionsWorld world;
    test::ScreenHarness harness;
    QQuickItem* screen = nullptr;
};

struct ShownSwitch {
    QPointer<QQuickItem> item;
    bool checked = false;
};

void collectSiteSwitches(QQuickItem* item, const QRectF& window, std::map<QString, ShownSwitch>& out) {
    if (!item->isVisible()) return;
    const QString name = item->objectName();
    if (name.startsWith(QStringLiteral("site_")) && name.endsWith(QStringLiteral("Switch")) &&
        window.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)))) {
        out[name] = {item, item->property("checked").toBool()};
    }
    for (QQuickItem* child : item->childItems()) collectSiteSwitches(child, window, out);
}

// The own sites' switches shown whole in the list, by name.
std::map<QString, ShownSwitch> siteSwitchesShown(test::ScreenHarness& harness) {
    std::map<QString, ShownSwitch> out;
    QQuickItem* list = harness.find(QStringLiteral("sideColumn"));
    const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).adjusted(0, 30, 0, -30);
    collectSiteSwitches(harness.window().contentItem(), shown, out);
    return out;
}

// The delete icon beside a site's switch.
QQuickItem* deleteBeside(QQuickItem* siteSwitch) {
    for (QQuickItem* sibling : siteSwitch->parentItem()->childItems()) {
        if (sibling->objectName() == QStringLiteral("siteDelete")) return sibling;
    }
    return nullptr;
}

TEST(ExceptionsScreenList, RemovingOneOfManySitesKeepsTheOtherRowsAndTheirSwitches) {
    ExceptionsScreenWindow window(400, 30);
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    ASSERT_TRUE(window.list());
    EXPECT_LT(window.madeRows(), 80) << "only the rows in and near the window are made, of "
                                     << window.rows().rowCount();
    harness.screenshot("exceptions_long_list_top");

    window.showRow(window.rowOf(test::ExceptionsWorld::siteDomain(200)));
    std::map<QString, ShownSwitch> shown = siteSwitchesShown(harness);
    ASSERT_GE(shown.size(), 4u);
    // One switch turned over first, so the kept states are not only the stored ones.
    auto turned = shown.begin();
    const bool turnedTo = !turned->second.checked;
    ASSERT_TRUE(harness.click(turned->second.item));
    ASSERT_TRUE(window.waitFor([&] { return turned->second.item && turned->second.item->property("checked").toBool() == turnedTo; }));
    shown = siteSwitchesShown(harness);
    harness.screenshot("exceptions_long_list_middle");

    auto removed = std::next(shown.begin(), static_cast<long>(shown.size() / 2));
    const QString removedName = removed->first;
    QQuickItem* remove = deleteBeside(removed->second.item);
    ASSERT_TRUE(remove);
    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.click(remove));
    ASSERT_TRUE(window.waitFor([&] { return window.storedSites() == 399u; }));
    harness.settle();
    harness.screenshot("exceptions_long_list_removed");

    const QString removedKey = removedName.mid(5, removedName.size() - 11);
    EXPECT_EQ(window.rowOf(removedKey.toStdString()), -1);
    for (int row = 0; row < window.rows().rowCount(); ++row) {
        QQuickItem* made = nullptr;
        QMetaObject::invokeMethod(window.list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, made), Q_ARG(int, row));
        EXPECT_FALSE(made && made->property("key").toString() == removedKey) << "the removed site's row is gone";
    }
    bool sawOn = false;
    bool sawOff = false;
    for (const auto& [name, before] : shown) {
        if (name == removedName) continue;
        ASSERT_TRUE(before.item) << name.toStdString() << ": its row was made again";
        EXPECT_EQ(harness.find(name), before.item.data()) << name.toStdString();
        EXPECT_EQ(before.item->property("checked").toBool(), before.checked) << name.toStdString();
        (before.checked ? sawOn : sawOff) = true;
    }
    EXPECT_TRUE(sawOn && sawOff) << "the kept switches stand both ways";
}

// The search text outlives its row: scrolled far away and back, the field shows it again.
TEST(ExceptionsScreenList, TheSearchTextComesBackWithItsRow) {
    ExceptionsScreenWindow window(400, 30);
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    QQuickItem* search = harness.find(QStringLiteral("serviceSearch"));
    ASSERT_TRUE(search);
    search->setProperty("text", QString::fromUtf8("банк"));
    harness.settle();
    QMetaObject::invokeMethod(window.list(), "positionViewAtEnd");
    harness.settle();
    QMetaObject::invokeMethod(window.list(), "positionViewAtBeginning");
    harness.settle();
    search = harness.find(QStringLiteral("serviceSearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->property("text").toString(), QString::fromUtf8("банк"));
    EXPECT_EQ(window.world.model().search(), QString::fromUtf8("банк"));
}

// The add button after 400 sites is made once the list is scrolled to it, and its dialog opens
// with the focus in its field.
TEST(ExceptionsScreenList, TheAddButtonAfterALongListOpensItsDialog) {
    ExceptionsScreenWindow window(400, 30);
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    ASSERT_FALSE(harness.find(QStringLiteral("addSiteButton"))) << "a row far below is not made yet";
    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    QQuickItem* field = harness.find(QStringLiteral("siteField"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus());
    harness.screenshot("exceptions_long_list_site_dialog");
}

// The focused control, with the row it stands in when the name alone does not tell it.
QString focusedName(QQuickWindow& window) {
    QQuickItem* item = window.activeFocusItem();
    if (!item) return QStringLiteral("<none>");
    QString name = item->objectName();
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        const QString key = up->property("key").toString();
        if (up->property("kind").isValid() && !key.isEmpty() && !name.endsWith(QStringLiteral("Switch")))
            return name + QLatin1Char('@') + key;
    }
    // A press area of its own: the control it serves.
    if (name.isEmpty() && item->parentItem() && !item->parentItem()->objectName().isEmpty())
        return item->parentItem()->objectName();
    return name.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : name;
}

void press(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window, key, modifiers);
    QCoreApplication::processEvents();
}

// The exceptions screen at both window sizes.
class ExceptionsAtSize : public ::testing::TestWithParam<QSize> {
protected:
    std::string shot(const std::string& name) const {
        return name + "_" + std::to_string(GetParam().width()) + "x" + std::to_string(GetParam().height());
    }
};

TEST_P(ExceptionsAtSize, TabLeadsThroughEveryRowInReadingOrderAndOut) {
    ExceptionsScreenWindow window(40, 3, GetParam());
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    QQuickWindow& shown = harness.window();
    shown.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown, 10000));

    // What reading order gives, from the rows the list holds.
    QStringList expected{QStringLiteral("backButton"), QStringLiteral("masterTileSwitch"), QStringLiteral("serviceSearch")};
    for (int row = 0; row < window.rows().rowCount(); ++row) {
        const QString kind = window.role(row, "kind").toString();
        const QString key = window.role(row, "key").toString();
        if (kind == QStringLiteral("service") || kind == QStringLiteral("site") || kind == QStringLiteral("program")) {
            if (window.role(row, "switchEnabled").toBool()) expected << kind + QLatin1Char('_') + key + QStringLiteral("Switch");
            expected << (kind == QStringLiteral("service") ? QStringLiteral("hideService") : kind + QStringLiteral("Delete")) +
                            QLatin1Char('@') + key;
        }
        if (kind == QStringLiteral("addSite")) expected << QStringLiteral("addSiteButton");
        if (kind == QStringLiteral("addProgram")) expected << QStringLiteral("addProgramButton");
    }
    expected << QStringLiteral("resetButton");
    ASSERT_GT(window.madeRows(), 0);
    ASSERT_LT(window.madeRows(), window.rows().rowCount()) << "the walk goes past the rows made at first";

    QStringList forward;
    for (int i = 0; i < expected.size(); ++i) {
        press(shown, Qt::Key_Tab);
        forward << focusedName(shown);
    }
    EXPECT_EQ(forward.join(u' ').toStdString(), expected.join(u' ').toStdString());
    harness.screenshot(shot("exceptions_keyboard_reset_focused"));

    // Past the last control Tab leaves the list (here, with nothing else to take it, it comes
    // round to the first control again), and Shift+Tab walks the same way back.
    press(shown, Qt::Key_Tab);
    EXPECT_EQ(focusedName(shown).toStdString(), expected.front().toStdString()) << "Tab goes round, never stuck on the last control";
    press(shown, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(shown).toStdString(), expected.back().toStdString());
    QStringList backward{focusedName(shown)};
    for (int i = 1; i < expected.size(); ++i) {
        press(shown, Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(focusedName(shown));
    }
    EXPECT_EQ(backward.join(u' ').toStdString(), expected.join(u' ').toStdString());

    // Space turns a site's switch over, Enter on its delete icon removes it.
    const std::string first = test::ExceptionsWorld::siteDomain(0);
    const QString firstSwitch = QStringLiteral("site_%1Switch").arg(QString::fromStdString(first));
    while (focusedName(shown) != firstSwitch && focusedName(shown) != expected.back()) press(shown, Qt::Key_Tab);
    ASSERT_EQ(focusedName(shown), firstSwitch);
    harness.screenshot(shot("exceptions_keyboard_site_switch_focused"));
    const bool wasOn = window.world.controller().state().settings.sites.front().on;
    press(shown, Qt::Key_Space);
    ASSERT_TRUE(window.waitFor([&] { return window.world.controller().state().settings.sites.front().on != wasOn; }));
    EXPECT_EQ(focusedName(shown), firstSwitch) << "the focus stays on the switch it turned";
    press(shown, Qt::Key_Tab);
    ASSERT_EQ(focusedName(shown), QStringLiteral("siteDelete@") + QString::fromStdString(first));
    press(shown, Qt::Key_Return);
    ASSERT_TRUE(window.waitFor([&] { return window.storedSites() == 39u; }));
    EXPECT_NE(window.world.controller().state().settings.sites.front().domain, first);
    // The focus goes to the same control of the row that took the deleted one's place, and of the
    // row before once the last one goes.
    ASSERT_TRUE(window.waitFor([&] { return window.rowOf(first) == -1; }));
    harness.settle();
    const auto deleteOf = [](int site) {
        return "siteDelete@" + test::ExceptionsWorld::siteDomain(site);
    };
    EXPECT_EQ(focusedName(shown).toStdString(), deleteOf(1));
    for (int i = 0; i < 200 && focusedName(shown).toStdString() != deleteOf(39); ++i) press(shown, Qt::Key_Tab);
    ASSERT_EQ(focusedName(shown).toStdString(), deleteOf(39));
    press(shown, Qt::Key_Return);
    ASSERT_TRUE(window.waitFor([&] { return window.rowOf(test::ExceptionsWorld::siteDomain(39)) == -1; }));
    harness.settle();
    EXPECT_EQ(focusedName(shown).toStdString(), deleteOf(38));
    harness.screenshot(shot("exceptions_keyboard_focus_after_delete"));
}

// The frames the window draws over a second in which nothing moves.
int framesAtRest(QQuickWindow& window) {
    int frames = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    QTest::qWait(1000);
    QObject::disconnect(counting);
    return frames;
}

// Around the add-site dialog a list of 10,000 sites keeps the rows it showed, shows the site just
// added, and at its end the window draws nothing more while nothing moves.
TEST_P(ExceptionsAtSize, ALongListKeepsItsPlaceAroundTheDialogAndRests) {
    ExceptionsScreenWindow window(10000, 0, GetParam(), true);
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    EXPECT_LE(framesAtRest(harness.window()), 2) << "at the top";

    ASSERT_TRUE(harness.clickScrolled(QStringLiteral("addSiteButton")));
    const int shown = window.firstShownRow();
    ASSERT_GT(shown, 9000);
    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.click(QStringLiteral("siteCancel")));
    EXPECT_EQ(window.firstShownRow(), shown) << "a cancelled dialog leaves the view where it was";

    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.click(QStringLiteral("addSiteButton")));
    QQuickItem* field = harness.find(QStringLiteral("siteField"));
    ASSERT_TRUE(field);
    field->setProperty("text", QStringLiteral("zz-added.example"));
    harness.pauseBeforeNextClick();
    ASSERT_TRUE(harness.click(QStringLiteral("siteAdd")));
    ASSERT_TRUE(window.waitFor([&] { return window.storedSites() == 10001u; }));
    harness.settle();
    EXPECT_TRUE(window.inView(harness.find(QStringLiteral("site_zz-added.exampleSwitch")))) << "the added site is in view";
    harness.screenshot(shot("exceptions_long_list_added"));
    EXPECT_LE(framesAtRest(harness.window()), 2) << "after the add";

    QMetaObject::invokeMethod(window.list(), "positionViewAtEnd");
    harness.settle();
    EXPECT_LE(framesAtRest(harness.window()), 2) << "at the end";
}

// From the top of 10,000 sites the keyboard reaches the add-site button at once (End, then Tab
// from the controls in view), Home comes back, and the scroll bar dragged to its end shows the
// last row.
TEST_P(ExceptionsAtSize, ALongListIsReachedToItsEndByTheKeysTheWheelAndTheScrollBar) {
    ExceptionsScreenWindow window(10000, 0, GetParam(), true);
    ASSERT_TRUE(window.screen);
    test::ScreenHarness& harness = window.harness;
    QQuickWindow& shown = harness.window();
    shown.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown, 10000));
    press(shown, Qt::Key_Tab);
    press(shown, Qt::Key_Tab);
    ASSERT_EQ(focusedName(shown).toStdString(), "masterTileSwitch");

    press(shown, Qt::Key_End);
    harness.settle();
    EXPECT_TRUE(window.inView(shown.activeFocusItem())) << "the focus moved to a control in view: "
                                                        << focusedName(shown).toStdString();
    for (int i = 0; i < 8 && focusedName(shown) != QStringLiteral("addSiteButton"); ++i) press(shown, Qt::Key_Tab);
    EXPECT_EQ(focusedName(shown).toStdString(), "addSiteButton");
    harness.screenshot(shot("exceptions_long_list_end_by_keys"));

    press(shown, Qt::Key_Home);
    harness.settle();
    EXPECT_EQ(window.firstShownRow(), 0);
    EXPECT_TRUE(window.inView(shown.activeFocusItem())) << focusedName(shown).toStdString();
    press(shown, Qt::Key_PageDown);
    harness.settle();
    EXPECT_GT(window.firstShownRow(), 0) << "Page Down moves the list";

    // A notch of the wheel: as many lines as the system says.
    for (const int lines : {3, 7}) {
        QGuiApplication::styleHints()->setWheelScrollLines(lines);
        const qreal before = window.list()->property("contentY").toReal();
        const QPointF at = window.list()->mapToScene(QPointF(window.list()->width() / 2, window.list()->height() / 2));
        QWheelEvent notch(at, shown.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&shown, &notch);
        harness.settle();
        EXPECT_NEAR(window.list()->property("contentY").toReal() - before, lines * 20.0, 0.5) << lines << " lines";
    }
    QGuiApplication::styleHints()->setWheelScrollLines(3);

    press(shown, Qt::Key_Home);
    harness.settle();
    QQuickItem* handle = harness.find(QStringLiteral("scrollHandle"));
    ASSERT_TRUE(handle) << "the list shows its scroll bar";
    const QPoint grip = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const int bottom = static_cast<int>(window.list()->mapToScene(QPointF(0, window.list()->height())).y()) + 40;
    QTest::mousePress(&shown, Qt::LeftButton, Qt::NoModifier, grip);
    for (int y = grip.y(); y < bottom; y += 40) QTest::mouseMove(&shown, QPoint(grip.x(), y));
    QTest::mouseMove(&shown, QPoint(grip.x(), bottom));
    QTest::mouseRelease(&shown, Qt::LeftButton, Qt::NoModifier, QPoint(grip.x(), bottom));
    harness.settle();
    const int last = window.rows().rowCount() - 1;
    QQuickItem* lastRow = nullptr;
    QMetaObject::invokeMethod(window.list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, lastRow), Q_ARG(int, last));
    EXPECT_TRUE(window.inView(lastRow)) << "the last row is shown";
    harness.screenshot(shot("exceptions_long_list_scroll_bar_end"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExceptionsAtSize, ::testing::Values(QSize(480, 720), QSize(380, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace vx
