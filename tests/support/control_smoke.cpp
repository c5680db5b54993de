#include "tests/support/control_smoke.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "app/ui/shell/snack_bar_host.h"

namespace vx::test {
namespace {

// Long enough for a snack bar to go and a short timer to fire, as a person's pause would.
constexpr std::chrono::seconds kPause{5};
// How many popups deep the run goes: a dialog opened from a sheet's button is the deepest.
constexpr std::size_t kPopupLevels = 2;

QMutex capturedLock;
QStringList* captured = nullptr;
QtMessageHandler previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker locker(&capturedLock);
        if (captured) captured->append(message);
    }
    if (previous) previous(type, context, message);
}

// The warnings and errors Qt prints while it lives (also printed as usual).
class QtWarningCapture {
public:
    QtWarningCapture() {
        QMutexLocker locker(&capturedLock);
        captured = new QStringList;
        previous = qInstallMessageHandler(capture);
    }
    ~QtWarningCapture() {
        qInstallMessageHandler(previous);
        QMutexLocker locker(&capturedLock);
        delete captured;
        captured = nullptr;
    }
    QtWarningCapture(const QtWarningCapture&) = delete;
    QtWarningCapture& operator=(const QtWarningCapture&) = delete;

    QStringList take() {
        QMutexLocker locker(&capturedLock);
        return std::exchange(*captured, QStringList());
    }
};

std::vector<QObject*> enabledHandlers(QQuickItem* item) {
    std::vector<QObject*> handlers;
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) handlers.push_back(child);
    }
    return handlers;
}

bool isControl(QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton")) return true;
    if (item->inherits("QQuickMouseArea")) return item->property("enabled").toBool();
    return !enabledHandlers(item).empty();
}

// The items of the toolkit's own file dialogs: its folders and files are not the screen's
// controls.
QSet<QQuickItem*> toolkitDialogs(QQuickWindow& window) {
    QSet<QQuickItem*> items;
    for (QObject* child : window.children()) {
        if (!child->inherits("QQuickFileDialogImpl")) continue;
        if (auto* content = qvariant_cast<QQuickItem*>(child->property("contentItem")))
            items.insert(content->parentItem());
    }
    return items;
}

void collect(QQuickItem* item, const QSet<QQuickItem*>& skipped, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0 || skipped.contains(item)) return;
    if (isControl(item)) out.push_back(item);
    QList<QQuickItem*> children = item->childItems();
    // Drawn order: a popup's overlay comes after the screen.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children) collect(child, skipped, out);
}

// The popup standing in the overlay that holds `item`; null for the screens' own items.
QQuickItem* popupOf(QQuickItem* item) {
    for (QQuickItem* up = item; up && up->parentItem(); up = up->parentItem()) {
        if (up->parentItem()->inherits("QQuickOverlay")) return up;
    }
    return nullptr;
}

QQuickItem* overlayOf(QQuickWindow& window) {
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) return child;
    }
    return nullptr;
}

bool isToolTip(QQuickItem* popupItem) {
    for (QObject* up = popupItem; up; up = up->parent()) {
        if (up->inherits("QQuickToolTip")) return true;
    }
    return false;
}

// The popups shown now: each one's item in the overlay (the dimmer behind a modal one aside).
std::vector<QQuickItem*> popupItems(QQuickWindow& window) {
    std::vector<QQuickItem*> out;
    QQuickItem* overlay = overlayOf(window);
    if (!overlay) return out;
    for (QQuickItem* item : overlay->childItems()) {
        if (item->isVisible() && item->inherits("QQuickPopupItem") && !isToolTip(item)) out.push_back(item);
    }
    return out;
}

// The nearest object name in or under `item`, for a report.
QString nameIn(QQuickItem* item) {
    if (!item->objectName().isEmpty()) return item->objectName();
    for (QQuickItem* child : item->childItems()) {
        const QString name = nameIn(child);
        if (!name.isEmpty()) return name;
    }
    return {};
}

QString popupName(QQuickItem* popupItem) {
    const QString name = nameIn(popupItem);
    return name.isEmpty() ? QStringLiteral("an unnamed popup") : name;
}

std::vector<QQuickItem*> enabledControls(ScreenHarness& harness) {
    std::vector<QQuickItem*> out;
    collect(harness.window().contentItem(), toolkitDialogs(harness.window()), out);
    return out;
}

// What a report names a control by: the nearest object name around it and its text.
QString describeControl(QQuickItem* control) {
    QString name;
    for (QQuickItem* up = control; up && name.isEmpty(); up = up->parentItem()) name = up->objectName();
    QString text = control->property("text").toString();
    for (QQuickItem* up = control; up && text.isEmpty(); up = up->parentItem()) {
        text = up->property("label").toString();
        if (text.isEmpty()) text = up->property("title").toString();
    }
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(name.isEmpty() ? QStringLiteral("<unnamed>") : name,
             QString::fromLatin1(control->metaObject()->className()), text);
}

// What fills the window: the screens on the stack and the gate's page beneath them, and the popups.
struct Shown {
    int depth = 0;
    QPointer<QQuickItem> top;
    QPointer<QObject> gatePage;
    std::vector<QPointer<QQuickItem>> popups;
};

Shown shownIn(ScreenHarness& harness) {
    Shown shown;
    shown.depth = harness.services().navigator().depth();
    shown.top = harness.services().navigator().top();
    if (QQuickItem* gate = harness.find(QStringLiteral("rootGate")))
        shown.gatePage = qvariant_cast<QObject*>(gate->property("item"));
    for (QQuickItem* popup : popupItems(harness.window())) shown.popups.emplace_back(popup);
    return shown;
}

bool sameScreens(const Shown& a, const Shown& b) {
    return a.depth == b.depth && a.top == b.top && a.gatePage == b.gatePage;
}

bool aScreenWent(const Shown& before, const Shown& after) {
    return after.depth < before.depth || before.gatePage != after.gatePage;
}

bool stillShown(const QPointer<QQuickItem>& popup) { return popup && popup->isVisible(); }

QString screenName(QObject* screen) {
    if (!screen) return QStringLiteral("none");
    const QString name = screen->property("screenName").toString();
    return name.isEmpty() ? screen->objectName() : name;
}

// The popups `after` shows that `before` did not.
std::vector<QQuickItem*> openedBetween(const Shown& before, const Shown& after) {
    std::vector<QQuickItem*> opened;
    for (const QPointer<QQuickItem>& popup : after.popups) {
        const bool there = std::any_of(before.popups.begin(), before.popups.end(),
                                       [&](const QPointer<QQuickItem>& p) { return p == popup; });
        if (stillShown(popup) && !there) opened.push_back(popup);
    }
    return opened;
}

// Presses each control's press signal would tell of, recorded for as long as this lives.
class PressWatch {
public:
    explicit PressWatch(const std::vector<QQuickItem*>& controls) {
        for (QQuickItem* control : controls) {
            std::vector<QObject*> watched = enabledHandlers(control);
            if (control->inherits("QQuickAbstractButton") || control->inherits("QQuickMouseArea")) watched = {control};
            for (QObject* object : watched) {
                if (object->metaObject()->indexOfSignal("pressedChanged()") < 0) continue;
                _spies.push_back({control, std::make_unique<QSignalSpy>(object, SIGNAL(pressedChanged()))});
            }
        }
    }
    // The controls that were pressed.
    QStringList reached() const {
        QStringList names;
        for (const auto& [control, spy] : _spies) {
            if (spy->count() > 0) names << (control ? describeControl(control) : QStringLiteral("a control"));
        }
        return names;
    }

private:
    std::vector<std::pair<QPointer<QQuickItem>, std::unique_ptr<QSignalSpy>>> _spies;
};

void pause(ScreenHarness& harness) {
    harness.clock().advance(kPause);
    harness.settle();
}

// Keys go where the focus is only in an active window, as the product's is.
bool activate(ScreenHarness& harness) {
    harness.window().requestActivate();
    return QTest::qWaitForWindowActive(&harness.window(), 10000);
}

enum class Tabbed { reached, never, leftThePopup };

// Presses Tab until the focus is on `target`, giving up when a round of the window's controls and
// fields went by without it. Within a popup Tab keeps to the popup.
Tabbed tabTo(ScreenHarness& harness, QQuickItem* target, std::size_t controls) {
    QPointer<QQuickItem> kept = target;
    const bool inPopup = popupOf(target) != nullptr;
    const std::size_t most = 3 * controls + 24;
    for (std::size_t i = 0; i < most && kept; ++i) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QQuickItem* focused = harness.window().activeFocusItem();
        if (focused == kept) return Tabbed::reached;
        if (inPopup && focused && !popupOf(focused)) return Tabbed::leftThePopup;
    }
    return Tabbed::never;
}

void closePopups(ScreenHarness& harness) {
    for (int round = 0; round < 3; ++round) {
        bool closed = false;
        for (QObject* object : harness.window().findChildren<QObject*>()) {
            if (object->inherits("QQuickPopup") && object->property("visible").toBool()) {
                QMetaObject::invokeMethod(object, "close");
                closed = true;
            }
        }
        if (!closed) return;
        harness.settle();
    }
}

class Run {
public:
    explicit Run(const SmokeWorld& world) : _world(world) {}

    QStringList failures;

    void all() {
        std::vector<QQuickItem*> first;
        {
            QString none;
            Pressed loaded = _pressAlong({}, none);
            first = loaded.controls;
            _check(QStringLiteral("loading the screen"));
        }
        if (first.empty() && _world.controlsExpected) failures << QStringLiteral("the screen shows no control");
        for (std::size_t i = 0; i < first.size(); ++i) _explore({i}, 0);
    }

private:
    struct Pressed {
        std::shared_ptr<ScreenHarness> harness;
        Shown beforeLast;  // before the last press
        Shown after;
        QPointer<QQuickItem> last;  // the control pressed last
        std::vector<QQuickItem*> controls;  // enabled after the last press
        bool reached = true;
    };

    // Presses the controls of `path` in turn in a fresh world, each followed by a pause.
    Pressed _pressAlong(const std::vector<std::size_t>& path, QString& named) {
        Pressed pressed;
        pressed.harness = _world.make();
        ScreenHarness& harness = *pressed.harness;
        pressed.after = shownIn(harness);
        for (const std::size_t index : path) {
            const std::vector<QQuickItem*> controls = enabledControls(harness);
            if (index >= controls.size()) {
                failures << named + QStringLiteral(" -> control %1 is gone in a fresh world").arg(index);
                pressed.reached = false;
                return pressed;
            }
            named += (named.isEmpty() ? QString() : QStringLiteral(" -> ")) + describeControl(controls[index]);
            pressed.beforeLast = shownIn(harness);
            pressed.last = controls[index];
            if (!harness.click(controls[index])) failures << named + QStringLiteral(": cannot be clicked");
            pause(harness);
            pressed.after = shownIn(harness);
            _judge(named, pressed.beforeLast, pressed.after);
        }
        pressed.controls = enabledControls(harness);
        return pressed;
    }

    // What any press may never leave: a popup of before standing over a screen that has gone.
    void _judge(const QString& named, const Shown& before, const Shown& after) {
        if (!aScreenWent(before, after)) return;
        for (const QPointer<QQuickItem>& popup : before.popups) {
            if (stillShown(popup))
                failures << named + QStringLiteral(": ") + popupName(popup) +
                                QStringLiteral(" stands over a screen that is gone");
        }
    }

    void _check(const QString& named) {
        const QStringList printed = _warnings.take();
        if (!printed.isEmpty()) failures << named + QStringLiteral(": ") + printed.join(QStringLiteral(" | "));
    }

    void _end(Pressed& pressed, const QString& named) {
        if (pressed.harness) closePopups(*pressed.harness);
        pressed.harness.reset();
        _check(named);
    }

    // Presses `path` in a fresh world and, when it got there, does `then` to what it left.
    void _after(const std::vector<std::size_t>& path, const std::function<void(Pressed&, QString&)>& then) {
        QString named;
        Pressed pressed = _pressAlong(path, named);
        if (pressed.reached) then(pressed, named);
        _end(pressed, named);
    }

    // What a press left, to tell a key's press from a click's.
    QStringList _outcome(ScreenHarness& harness) {
        const Shown shown = shownIn(harness);
        QStringList out{QStringLiteral("%1 screens, %2 on top over %3")
                            .arg(shown.depth)
                            .arg(screenName(shown.top), screenName(shown.gatePage))};
        for (const QString& popup : shownPopups(harness.window())) out << QStringLiteral("popup ") + popup;
        const ui::SnackBarHost& bars = harness.services().snackBars();
        if (bars.showing()) out << QStringLiteral("snack bar ") + bars.text();
        if (_world.trace) out << _world.trace();
        return out;
    }

    // The last control of `path` reached by Tab where the path before it left the window, and
    // pressed by a key: it leaves what its click left.
    void _pressByKey(const std::vector<std::size_t>& path, const QStringList& clicked) {
        const bool space = path.back() % 2 == 0;
        _onLast(path, space ? QStringLiteral(" by Tab and Space") : QStringLiteral(" by Tab and Enter"),
                [&](Pressed& pressed, QString& named, QQuickItem* target) {
            ScreenHarness& harness = *pressed.harness;
            if (!activate(harness)) {
                failures << named + QStringLiteral(": the window never became active");
                return;
            }
            const Tabbed tabbed = tabTo(harness, target, pressed.controls.size());
            if (tabbed != Tabbed::reached) {
                failures << named + (tabbed == Tabbed::never ? QStringLiteral(": Tab never reaches it")
                                                             : QStringLiteral(": Tab leaves the popup"));
                return;
            }
            QTest::keyClick(&harness.window(), space ? Qt::Key_Space : Qt::Key_Return);
            pause(harness);
            _judge(named, pressed.after, shownIn(harness));
            _leavesAsOneClick(named, _outcome(harness), clicked);
        });
    }

    // The last control of `path` clicked twice more at the same point, 60 ms and then 150 ms later
    // on the window's clock, as a double and a triple click come: neither later press reaches a
    // control (the one clicked, or what came under the pointer: the next row, the screen beneath a
    // closed dialog, the page beneath a popped one), and what is left is what one click left.
    void _clickRepeatedly(const std::vector<std::size_t>& path, const QStringList& clicked) {
        _onLast(path, QStringLiteral(" clicked three times"), [&](Pressed& pressed, QString& named, QQuickItem* target) {
            ScreenHarness& harness = *pressed.harness;
            if (!harness.click(target)) {
                failures << named + QStringLiteral(": cannot be clicked");
                return;
            }
            const QPointF at = harness.lastClickPoint();
            QStringList reached;
            for (const std::chrono::milliseconds gap : {std::chrono::milliseconds(60), std::chrono::milliseconds(150)}) {
                const PressWatch watch(enabledControls(harness));
                harness.clock().advance(gap);
                harness.clickAt(at);
                reached << watch.reached();
            }
            pause(harness);
            _judge(named, pressed.after, shownIn(harness));
            if (!reached.isEmpty())
                failures << named + QStringLiteral(": a later press reached ") + reached.join(QStringLiteral(", "));
            _leavesAsOneClick(named, _outcome(harness), clicked);
        });
    }

    // In a fresh world, after the path before the last control of `path`: `act` on that control,
    // named with `how`.
    template <typename Act>
    void _onLast(const std::vector<std::size_t>& path, const QString& how, Act act) {
        const std::vector<std::size_t> before(path.begin(), path.end() - 1);
        _after(before, [&](Pressed& pressed, QString& named) {
            const std::size_t index = path.back();
            if (index >= pressed.controls.size()) {
                failures << named + QStringLiteral(" -> control %1 is gone in a fresh world").arg(index);
                return;
            }
            QQuickItem* target = pressed.controls[index];
            named += (named.isEmpty() ? QString() : QStringLiteral(" -> ")) + describeControl(target) + how;
            act(pressed, named, target);
        });
    }

    void _leavesAsOneClick(const QString& named, const QStringList& left, const QStringList& clicked) {
        if (left != clicked)
            failures << named + QStringLiteral(": left [") + left.join(QStringLiteral("; ")) +
                            QStringLiteral("] where one click left [") + clicked.join(QStringLiteral("; ")) +
                            QStringLiteral("]");
    }

    void _explore(const std::vector<std::size_t>& path, std::size_t level) {
        QString named;
        Pressed pressed = _pressAlong(path, named);
        const QStringList clicked = pressed.reached ? _outcome(*pressed.harness) : QStringList();
        const std::vector<QQuickItem*> opened = openedBetween(pressed.beforeLast, pressed.after);
        std::vector<std::size_t> inner;
        for (std::size_t j = 0; j < pressed.controls.size(); ++j) {
            if (std::find(opened.begin(), opened.end(), popupOf(pressed.controls[j])) != opened.end())
                inner.push_back(j);
        }
        const bool reached = pressed.reached;
        _end(pressed, named);
        if (reached) {
            _pressByKey(path, clicked);
            _clickRepeatedly(path, clicked);
        }
        if (!reached || opened.empty()) return;

        _pressKey(path, Qt::Key_Escape);
        _pressKey(path, Qt::Key_Return);
        _clickBeside(path);
        if (_world.link) _interrupt(path);
        if (level >= kPopupLevels) return;
        for (const std::size_t j : inner) {
            std::vector<std::size_t> deeper = path;
            deeper.push_back(j);
            _explore(deeper, level + 1);
        }
    }

    // Escape closes what the last press opened and shows the screens of before it; Enter is only
    // judged as any press is.
    void _pressKey(const std::vector<std::size_t>& path, Qt::Key key) {
        _after(path, [&](Pressed& pressed, QString& named) { _key(pressed, named, key); });
    }
    void _key(Pressed& pressed, QString& named, Qt::Key key) {
        named += key == Qt::Key_Escape ? QStringLiteral(" -> Escape") : QStringLiteral(" -> Enter");
        ScreenHarness& harness = *pressed.harness;
        if (!activate(harness)) failures << named + QStringLiteral(": the window never became active");
        QTest::keyClick(&harness.window(), key);
        pause(harness);
        const Shown now = shownIn(harness);
        _judge(named, pressed.after, now);
        if (key == Qt::Key_Escape) {
            for (QQuickItem* popup : openedBetween(pressed.beforeLast, now))
                failures << named + QStringLiteral(": ") + popupName(popup) + QStringLiteral(" stays open");
            if (!sameScreens(pressed.beforeLast, now)) failures << named + QStringLiteral(": the screens changed");
            // The focus goes back to the control of the screens that opened it.
            QQuickItem* opener = pressed.last;
            if (opener && !popupOf(opener) && opener->activeFocusOnTab() && harness.window().activeFocusItem() != opener)
                failures << named + QStringLiteral(": the focus does not go back to what opened it");
        }
    }

    // A click on a control of the screens beside the popups: the popups are modal, so it reaches
    // nothing beneath and no screen comes or goes.
    void _clickBeside(const std::vector<std::size_t>& path) {
        _after(path, [&](Pressed& pressed, QString& named) { _beside(pressed, named); });
    }
    void _beside(Pressed& pressed, QString& named) {
        ScreenHarness& harness = *pressed.harness;
        std::vector<QRectF> drawn;
        for (const QPointer<QQuickItem>& popup : pressed.after.popups) {
            if (stillShown(popup))
                drawn.push_back(popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height())));
        }
        for (QObject* child : harness.window().children()) {
            if (!child->inherits("QQuickFileDialogImpl") || !child->property("visible").toBool()) continue;
            drawn.emplace_back(child->property("x").toReal(), child->property("y").toReal(),
                               child->property("width").toReal(), child->property("height").toReal());
        }
        const QRectF window(QPointF(0, 0), QSizeF(harness.window().size()));
        std::vector<QQuickItem*> beneath;
        QQuickItem* target = nullptr;
        QPointF point;
        for (QQuickItem* control : pressed.controls) {
            if (popupOf(control)) continue;
            beneath.push_back(control);
            const QPointF middle = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
            const bool covered =
                std::any_of(drawn.begin(), drawn.end(), [&](const QRectF& r) { return r.contains(middle); });
            if (!target && window.contains(middle) && !covered) {
                target = control;
                point = middle;
            }
        }
        if (target) {
            named += QStringLiteral(" -> beside it on ") + describeControl(target);
            const PressWatch watch(beneath);
            harness.clickAt(point);
            pause(harness);
            const QStringList reached = watch.reached();
            if (!reached.isEmpty())
                failures << named + QStringLiteral(": reached ") + reached.join(QStringLiteral(", "));
            const Shown now = shownIn(harness);
            _judge(named, pressed.after, now);
            if (!sameScreens(pressed.after, now)) failures << named + QStringLiteral(": the screens changed");
        }
    }

    // A link that brings the gate's screen in front: it stands alone, nothing over it, no
    // confirmation waiting for a screen that went.
    void _interrupt(const std::vector<std::size_t>& path) {
        _after(path, [&](Pressed& pressed, QString& named) { _link(pressed, named); });
    }
    void _link(Pressed& pressed, QString& named) {
        named += QStringLiteral(" -> a link brings ") + _world.linkScreen + QStringLiteral(" in front");
        ScreenHarness& harness = *pressed.harness;
        _world.link();
        pause(harness);
        const Shown now = shownIn(harness);
        _judge(named, pressed.after, now);
        if (!harness.find(_world.linkScreen)) failures << named + QStringLiteral(": it does not show");
        if (now.depth != 0) failures << named + QStringLiteral(": %1 screens stay over it").arg(now.depth);
        for (QQuickItem* popup : popupItems(harness.window()))
            failures << named + QStringLiteral(": ") + popupName(popup) + QStringLiteral(" stands over it");
        for (QObject* child : harness.window().children()) {
            if (child->inherits("QQuickFileDialogImpl") && child->property("visible").toBool())
                failures << named + QStringLiteral(": the file dialog stands over it");
        }
        if (!harness.services().dialogs().current().isEmpty())
            failures << named + QStringLiteral(": a confirmation still waits for its answer");
    }

    const SmokeWorld& _world;
    QtWarningCapture _warnings;
};

}  // namespace

QStringList shownPopups(QQuickWindow& window) {
    QStringList names;
    for (QQuickItem* popup : popupItems(window)) names << popupName(popup);
    for (QObject* child : window.children()) {
        if (child->inherits("QQuickFileDialogImpl") && child->property("visible").toBool())
            names << QStringLiteral("the file dialog");
    }
    return names;
}

QStringList pressEveryControl(const SmokeWorld& world) {
    Run run(world);
    run.all();
    return run.failures;
}

}  // namespace vx::test
