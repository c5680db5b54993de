#include "app/ui/shell/navigator.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSet>

#include "app/foundation/async/spawn.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx::ui {

Q_LOGGING_CATEGORY(lcNavigation, "vx.ui.navigation", QtWarningMsg)

namespace {
constexpr std::string_view kTag = vx::log_tags::kScreensV1;

// The page a stack entry shows: the gate's page sits inside two loaders.
QQuickItem* pageOf(QQuickItem* entry) {
    while (entry && entry->inherits("QQuickLoader")) entry = qvariant_cast<QQuickItem*>(entry->property("item"));
    return entry;
}

// The popups a screen made, wherever it declared them: its own children, and those of the items it
// shows, which include delegates a view made and parented only visually.
void collectPopups(QObject& node, QSet<QObject*>& seen, QList<QPointer<QObject>>& popups) {
    if (seen.contains(&node)) return;
    seen.insert(&node);
    if (node.inherits("QQuickPopup")) popups.append(&node);
    for (QObject* child : node.children()) collectPopups(*child, seen, popups);
    if (auto* item = qobject_cast<QQuickItem*>(&node)) {
        for (QQuickItem* child : item->childItems()) collectPopups(*child, seen, popups);
    }
}

// What a screen opened over the window (its sheets, its menus) goes with it at once, not only when
// the screen is destroyed once its exit transition has ended.
void closePopupsOf(QQuickItem& screen) {
    QSet<QObject*> seen;
    QList<QPointer<QObject>> popups;
    collectPopups(screen, seen, popups);
    // Closing one may end another (a handler that destroys a sibling).
    for (const QPointer<QObject>& popup : popups) {
        if (popup && popup->property("visible").toBool()) QMetaObject::invokeMethod(popup, "close");
    }
}

QString nameOf(const QQuickItem& page) {
    const QString screen = page.property("screenName").toString();
    return screen.isEmpty() ? page.objectName() : screen;
}

// The named items whose middle a click reaches: shown, and inside every clipping item around
// them (a list's viewport, the window).
void describeControls(const QQuickItem& item, QRectF reach, QString& line) {
    if (!item.isVisible()) return;
    const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    if (item.clip()) reach = reach.intersected(box);
    if (!item.objectName().isEmpty() && !box.isEmpty() && reach.contains(box.center())) {
        line += QStringLiteral(" %1@%2,%3").arg(item.objectName()).arg(qRound(box.center().x())).arg(qRound(box.center().y()));
    }
    for (const QQuickItem* child : item.childItems()) describeControls(*child, reach, line);
}

// Where the window's popups (dialogs, sheets) are drawn; shown only while one is open.
const QQuickItem* overlayOf(const QQuickWindow& window) {
    for (const QQuickItem* child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) return child->isVisible() ? child : nullptr;
    }
    return nullptr;
}

}  // namespace

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator::~Navigator() {
    // Nobody may stay suspended behind a screen that can no longer be popped.
    for (auto& entry : _entries) entry->answer.settle(QVariant());
}

void Navigator::attach(QQuickItem* stackHost) {
    _host = stackHost;
    if (!stackHost || !lcNavigation().isDebugEnabled()) return;
    _stack = stackHost->findChild<QQuickItem*>(QStringLiteral("screenStack"));
    connect(stackHost, &QQuickItem::windowChanged, this, &Navigator::_watchFrames);
    _watchFrames(stackHost->window());
}

void Navigator::_watchFrames(QQuickWindow* window) {
    disconnect(_frames);
    // Swapped on the render thread where there is one; what it drew is read on this one.
    if (window) _frames = connect(window, &QQuickWindow::frameSwapped, this, &Navigator::_reportTop, Qt::QueuedConnection);
}

void Navigator::_reportTop() {
    QQuickItem* stack = _stack.data();
    if (!stack || !stack->window() || stack->property("busy").toBool()) return;
    const QQuickItem* page = pageOf(qvariant_cast<QQuickItem*>(stack->property("currentItem")));
    if (!page) return;
    QString line = QStringLiteral("top ") + nameOf(*page) + QLatin1Char(':');
    const QRectF window(QPointF(0, 0), QSizeF(stack->window()->size()));
    describeControls(*page, window, line);
    // An open popup takes the clicks: its named items come after the page's.
    const QQuickItem* overlay = overlayOf(*stack->window());
    if (overlay) {
        line += QStringLiteral(" over:");
        describeControls(*overlay, window, line);
    }
    // A click that a field took shows nowhere else: the field keeps its place.
    const QQuickItem* focus = stack->window()->activeFocusItem();
    if (focus && !focus->objectName().isEmpty() && (page->isAncestorOf(focus) || (overlay && overlay->isAncestorOf(focus))))
        line += QStringLiteral(" focus:") + focus->objectName();
    if (line == _reported) return;
    _reported = line;
    qCDebug(lcNavigation).noquote() << line;
}

QCoro::Task<QVariant> Navigator::push(QUrl screen, QVariantMap properties) {
    auto entry = std::make_unique<Entry>();
    const PendingAnswer answer = entry->answer;
    QVariant pushed;
    if (!_host || !QMetaObject::invokeMethod(_host, "pushScreen", Q_RETURN_ARG(QVariant, pushed),
                                             Q_ARG(QVariant, QVariant(screen)), Q_ARG(QVariant, QVariant(properties)))) {
        vx::logLine(kTag, "push failed: no stack for " + screen.toString().toStdString());
        co_return QVariant();
    }
    entry->item = qvariant_cast<QQuickItem*>(pushed);
    if (!entry->item) {
        vx::logLine(kTag, "push failed: " + screen.toString().toStdString() + " did not load");
        co_return QVariant();
    }
    _entries.push_back(std::move(entry));
    emit depthChanged();
    co_return co_await answer.wait();
}

void Navigator::open(const QUrl& screen, const QVariantMap& properties) {
    vx::spawn(push(screen, properties), "screen push");
}

bool Navigator::pop(const QVariant& value) { return _pop(value, true); }

bool Navigator::forcePop(const QVariant& value) { return _pop(value, false); }

QQuickItem* Navigator::top() const { return _entries.empty() ? nullptr : _entries.back()->item.data(); }

bool Navigator::_pop(const QVariant& value, bool honourVeto) {
    if (_entries.empty() || !_host) return false;
    Entry& top = *_entries.back();
    if (honourVeto && top.item) {
        const QVariant canPop = top.item->property("canPop");
        if (canPop.isValid() && !canPop.toBool()) {
            emit popVetoed(top.item);
            return false;
        }
    }
    QMetaObject::invokeMethod(_host, "popScreen");
    auto entry = std::move(_entries.back());
    _entries.pop_back();
    emit depthChanged();
    if (entry->item) {
        // Told first: what the screen's own popups hold (a draft, say) is read as it leaves.
        emit screenClosed(entry->item);
        if (entry->item) closePopupsOf(*entry->item);
    }
    entry->answer.settle(value);
    return true;
}

}  // namespace vx::ui
