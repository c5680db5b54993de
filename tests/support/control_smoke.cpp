#include "tests/support/control_smoke.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace vx::test {
namespace {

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

bool hasEnabledHandler(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if ((child->inherits("QQuickTapHandler")) && child->property("enabled").toBool()) return true;
    }
    return false;
}

bool isControl(QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton")) return true;
    if (item->inherits("QQuickMouseArea")) return item->property("enabled").toBool();
    return hasEnabledHandler(item);
}

// The items of the toolkit's own file dialogs: its folders and files are not the screen's
// controls, and the run closes the dialog itself.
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

bool insidePopup(QQuickItem* item) {
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (up->inherits("QQuickOverlay")) return true;
    }
    return false;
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

// The screen's controls in the order they are drawn, inside popups too.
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

}  // namespace

QStringList pressEveryControl(const SmokeWorld& world) {
    QStringList failures;
    QtWarningCapture warnings;
    // Presses the controls of `path` in turn in a fresh world; the controls then shown.
    const auto pressAlong = [&](const std::vector<std::size_t>& path, QString& named,
                                std::vector<QQuickItem*>* after) -> std::shared_ptr<ScreenHarness> {
        std::shared_ptr<ScreenHarness> harness = world();
        for (const std::size_t index : path) {
            const std::vector<QQuickItem*> controls = enabledControls(*harness);
            if (index >= controls.size()) {
                failures << named + QStringLiteral(" -> control %1 is gone in a fresh world").arg(index);
                return harness;
            }
            named += (named.isEmpty() ? QString() : QStringLiteral(" -> ")) + describeControl(controls[index]);
            if (!harness->click(controls[index])) failures << named + QStringLiteral(": cannot be clicked");
        }
        if (after) *after = enabledControls(*harness);
        return harness;
    };
    const auto check = [&](const QString& named) {
        const QStringList printed = warnings.take();
        if (!printed.isEmpty()) failures << named + QStringLiteral(": ") + printed.join(QStringLiteral(" | "));
    };

    QString none;
    std::vector<QQuickItem*> first;
    std::shared_ptr<ScreenHarness> harness = pressAlong({}, none, &first);
    check(QStringLiteral("loading the screen"));
    const std::size_t count = first.size();
    harness.reset();
    for (std::size_t i = 0; i < count; ++i) {
        QString named;
        std::vector<QQuickItem*> after;
        harness = pressAlong({i}, named, &after);
        std::vector<std::size_t> opened;
        for (std::size_t j = 0; j < after.size(); ++j) {
            if (insidePopup(after[j])) opened.push_back(j);
        }
        closePopups(*harness);
        harness.reset();
        check(named);
        for (const std::size_t j : opened) {
            QString inner;
            harness = pressAlong({i, j}, inner, nullptr);
            closePopups(*harness);
            harness.reset();
            check(inner);
        }
    }
    if (count == 0) failures << QStringLiteral("the screen shows no control");
    return failures;
}

}  // namespace vx::test
