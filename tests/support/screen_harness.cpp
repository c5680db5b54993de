/*
 * Shows one QML screen in a real window of fixed size and drives it the way a user would. The
 * constructor prepares fonts, services, window and engine; load then puts a screen under the
 * window's content item, where the lookups search the tree of visible items. Clicks turn an item
 * into a window point, scroll when that point lies outside, and send a mouse event. Clicks, loads
 * and screenshots go through settle, which waits for drawn frames and for page transitions to end,
 * so a caller sees the finished state. The clock is shared with the services, so a test moves
 * their time by hand.
 */
#include "tests/support/screen_harness.h"

#include "tests/support/eventually.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <vector>
#include <iostream>

namespace vx::test {
namespace {

// The flag is set before loading, so a font that fails is reported once per process and not tried
// again. Qt answers -1 for a file it cannot load.
void loadFontsOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const QDir folder(QStringLiteral(VX_STAGED_FONTS));
    for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        if (QFontDatabase::addApplicationFont(folder.filePath(file)) < 0) std::cerr << "font failed: " << file.toStdString() << "\n";
    }
}

// Walks the whole item tree, because a stack view can sit at any depth, even inside another one's
// page.
bool anyStackBusy(QQuickItem* item) {
    if (!item) return false;
    if (item->inherits("QQuickStackView") && item->property("busy").toBool()) return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem* child) { return anyStackBusy(child); });
}

// Depth first, so with duplicate names the first in child order wins. A hidden item ends the
// search of its whole branch, which keeps pages that are loaded but not shown from being found.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

// A null clock gets a fresh one. The services are built from the member `_clock`, not the
// moved-from parameter, so `_clock` must stay declared before `_services`.
ScreenHarness::ScreenHarness(QSize size, std::shared_ptr<VirtualClock> clock)
    : _clock(clock ? std::move(clock) : std::make_shared<VirtualClock>()),
      _services(std::make_unique<ui::ShellServices>(_clock)),
      _window(std::make_unique<QQuickWindow>()),
      _engine(std::make_unique<QQmlEngine>()) {
    loadFontsOnce();
    _services->motion().setRunning(false);
    _services->install(*_engine);
    _services->presses().watch(_window.get());
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _window->setColor(Qt::black);
    _window->resize(size);
    // Equal minimum and maximum sizes ask the window system to keep the window at the requested
    // size.
    _window->setMinimumSize(size);
    _window->setMaximumSize(size);
    _window->show();
    if (!QTest::qWaitForWindowExposed(_window.get(), 30000)) std::cerr << "the test window was never exposed\n";
}

ScreenHarness::~ScreenHarness() {
    // The root goes first, while its engine and window still exist. setParentItem gives it only a
    // visual parent, so the window would not delete it. The explicit resets also take the window
    // down before the engine; left to the members' reverse order, the engine would go first.
    delete _root;
    _root = nullptr;
    _window.reset();
    _engine.reset();
}

QQuickItem* ScreenHarness::load(const QUrl& screen, const QVariantMap& properties) {
    QQmlComponent component(_engine.get(), screen);
    // Qt 6.4 crashes making a component that did not compile, instead of answering null.
    if (component.isError()) {
        std::cerr << "screen failed: " << component.errorString().toStdString() << "\n";
        return nullptr;
    }
    // Initial properties are set before creation completes, so the screen's required properties
    // and first bindings already see them.
    QObject* object = component.createWithInitialProperties(properties);
    _root = qobject_cast<QQuickItem*>(object);
    // Also reached when the QML root is an object but not an item; that object is deleted here
    // since nothing else owns it.
    if (!_root) {
        std::cerr << "screen failed: " << component.errorString().toStdString() << "\n";
        delete object;
        return nullptr;
    }
    _root->setParentItem(_window->contentItem());
    _root->setSize(_window->size());
    settle();
    return _root;
}

void ScreenHarness::unload() {
    delete _root;
    _root = nullptr;
}

QQuickItem* ScreenHarness::find(const QString& objectName) const { return findIn(_window->contentItem(), objectName); }

namespace {

QPointF middleOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

// Scrolls the nearest list around `item` so that the item sits in its upper third.
void scrollIntoView(QQuickItem* item) {
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable")) continue;
        auto* content = qvariant_cast<QQuickItem*>(up->property("contentItem"));
        const qreal top = content ? item->mapToItem(content, QPointF(0, 0)).y() : 0;
        // A list view's content need not start at 0: it places rows it has not made by estimate.
        const qreal origin = up->property("originY").toReal();
        // With content shorter than the view the end would fall before the origin; max keeps the
        // clamp's bounds in order.
        const qreal most = std::max<qreal>(origin, origin + up->property("contentHeight").toReal() - up->height());
        up->setProperty("contentY", std::clamp<qreal>(top - up->height() / 3, origin, most));
        return;
    }
}

}  // namespace

bool ScreenHarness::click(const QString& objectName) {
    QQuickItem* item = find(objectName);
    return item && click(item);
}

bool ScreenHarness::click(QQuickItem* item) {
    // Where an item lies depends on the fonts' metrics: one below the window's edge is scrolled
    // to first, as a person would, so the click never lands outside the window.
    const QRectF inside(QPointF(0, 0), QSizeF(_window->size()));
    if (!inside.contains(middleOf(item))) {
        // Scrolling and settling run events in which a list may destroy the row, so the pointer
        // has to notice that before it is used again.
        QPointer<QQuickItem> kept = item;
        scrollIntoView(item);
        settle();
        if (!kept || !inside.contains(middleOf(kept))) {
            std::cerr << (kept ? kept->objectName().toStdString() : std::string("an item"))
                      << " lies outside the window and cannot be clicked\n";
            return false;
        }
    }
    _lastClickPoint = middleOf(item);
    clickAt(_lastClickPoint);
    return true;
}

namespace {

void collectLists(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->inherits("QQuickListView")) out.push_back(item);
    for (QQuickItem* child : item->childItems()) collectLists(child, out);
}

}  // namespace

// Walks each visible list from its beginning in steps of half its height, so successive views
// overlap and no row is jumped over. The name is looked up before the end check, so the last
// position is searched too.
QQuickItem* ScreenHarness::_scrollUntilMade(const QString& objectName) {
    std::vector<QQuickItem*> lists;
    collectLists(_window->contentItem(), lists);
    for (QQuickItem* list : lists) {
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // Gives the list a chance to make the rows for its new position before the search.
        QCoreApplication::processEvents();
        // Bounded by the list's own end; the count only guards against a list that never gets there.
        for (int step = 0; step < 10000; ++step) {
            if (QQuickItem* found = find(objectName)) return found;
            if (list->property("atYEnd").toBool()) break;
            list->setProperty("contentY", list->property("contentY").toReal() + list->height() / 2);
            QCoreApplication::processEvents();
        }
    }
    return find(objectName);
}

bool ScreenHarness::clickScrolled(const QString& objectName) {
    QQuickItem* item = find(objectName);
    if (!item) item = _scrollUntilMade(objectName);
    if (!item) return false;
    scrollIntoView(item);
    settle();
    // Looked up again by name, because the row found before may have been replaced while settling.
    return click(objectName);
}

void ScreenHarness::clickAt(QPointF point) {
    QTest::mouseClick(_window.get(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    settle();
}

void ScreenHarness::pauseBeforeNextClick() {
    // One millisecond beyond the guard's interval, so the next press falls outside it. The virtual
    // clock is moved, so the interval is not waited out in real time.
    _clock->advance(ui::PressGuard::interval() + std::chrono::milliseconds(1));
    settle();
}

void ScreenHarness::settle() {
    // Loaders finish within a few frames; the endless animations are switched off. Each round also
    // waits until the window has drawn, however slowly a loaded machine draws.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        waitForFrame();
        QTest::qWait(120);
    }
    // A page transition runs on frames, so on a loaded machine it can outlast the rounds above.
    if (!eventually([&] { return !anyStackBusy(_window->contentItem()); }, std::chrono::seconds(30),
                    [&] { waitForFrame(); })) {
        std::cerr << "a page transition was still running after 30 s\n";
    }
}

void ScreenHarness::waitForFrame() {
    // Shared with the lambda by value, so a swap signalled on the render thread while this
    // function returns still writes to live memory. The connection is made before the update is
    // requested; otherwise a quick frame could be missed and the wait would run on.
    auto swapped = std::make_shared<std::atomic<bool>>(false);
    // Swapped on the render thread.
    const QMetaObject::Connection connection = QObject::connect(
        _window.get(), &QQuickWindow::frameSwapped, _window.get(), [swapped] { swapped->store(true); },
        Qt::DirectConnection);
    _window->requestUpdate();
    if (!eventually([&] { return swapped->load(); }, std::chrono::seconds(30), [] { QCoreApplication::processEvents(); })) {
        std::cerr << "the test window drew no frame within 30 s\n";
    }
    QObject::disconnect(connection);
}

QImage ScreenHarness::screenshot(const std::string& name) {
    settle();
    const QImage image = _window->grabWindow();
    QDir().mkpath(QStringLiteral(VX_SCREENSHOT_DIR));
    image.save(QStringLiteral(VX_SCREENSHOT_DIR "/") + QString::fromStdString(name) + QStringLiteral(".png"));
    return image;
}

}  // namespace vx::test
