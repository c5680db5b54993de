/*
 * Filters the application's events for one window and swallows presses that come too soon after a
 * click took effect. An accepted press is hit-tested and the controls under it are connected to
 * _acted(), which moves the window-wide deadline when one of them reports its click; a press on
 * the dim does so at its release. Single objects are held apart from that, by a deadline stored as
 * a property on them. Both kinds of deadline meet in _refuses(), and its verdict stays in
 * _refusing until the press ends.
 */
#include "app/ui/shell/press_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <optional>

namespace vx::ui {
namespace {

// Kept on the object itself, so it goes with it.
constexpr const char* kQuietUntil = "vx.quietUntil";

qint64 ticksOf(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// An object that was never held lacks the property and is not quiet. The deadline itself is
// already outside the quiet time.
bool quietAlone(const QObject* object, qint64 now) {
    const QVariant until = object->property(kQuietUntil);
    return until.isValid() && now < until.toLongLong();
}

// The items under a point of the scene, the topmost first, as the window would offer them a press.
void itemsAt(QQuickItem* item, QPointF scene, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || !item->isEnabled()) return;
    const QPointF local = item->mapFromScene(scene);
    if (item->clip() && !item->contains(local)) return;
    QList<QQuickItem*> children = item->childItems();
    // Stable, so siblings of equal z keep their order and the later one counts as higher: A(0),
    // B(1), C(0) sort to A, C, B and are visited as B, C, A.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) itemsAt(*child, scene, out);
    if (item->contains(local)) out.push_back(item);
}

// A press beside every open modal popup lands on the dim, which takes it (and closes the popup).
bool onTheDim(QQuickItem* overlay, QPointF scene) {
    bool modalOpen = false;
    for (QQuickItem* child : overlay->childItems()) {
        if (!child->isVisible() || !child->inherits("QQuickPopupItem")) continue;
        if (child->contains(child->mapFromScene(scene))) return false;
        // The popup item's QObject parent is the popup, which has `modal`; its visual parent is
        // the overlay.
        if (child->parent() && child->parent()->property("modal").toBool()) modalOpen = true;
    }
    return modalOpen;
}

std::optional<QPointF> pointOf(QEvent* event) {
    if (auto* pointer = dynamic_cast<QPointerEvent*>(event); pointer && pointer->pointCount() > 0)
        return pointer->point(0).scenePosition();
    return std::nullopt;
}

bool startsAPress(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin;
}

// With two mouse buttons down, letting go of one leaves buttons() non-empty, so the press lasts
// until the other is up as well.
bool endsAPress(QEvent* event) {
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) return true;
    return event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton;
}

}  // namespace

PressGuard::PressGuard(std::shared_ptr<Clock> clock, QObject* parent) : QObject(parent), _clock(std::move(clock)) {}

void PressGuard::watch(QQuickWindow* window) {
    _watched = window;
    _window = window;
    // Before the window's own filters: a popup's overlay takes the presses it handles there.
    if (window) QCoreApplication::instance()->installEventFilter(this);
}

// With an interval of 400 ms, a click at 1000 ms refuses presses up to 1399 ms; one at 1400 ms
// passes.
void PressGuard::_acted() { _windowQuietUntil = ticksOf(_clock->monotonicNow() + interval()); }

void PressGuard::_forgetClicks() {
    for (const QMetaObject::Connection& click : _clicks) disconnect(click);
    _clicks.clear();
}

bool PressGuard::_refuses(QPointF at) const {
    if (ticksOf(_clock->monotonicNow()) < _windowQuietUntil) return true;
    std::vector<QQuickItem*> under;
    itemsAt(_window->contentItem(), at, under);
    return std::any_of(under.begin(), under.end(), [this](QQuickItem* item) { return quiet(item); });
}

bool PressGuard::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application, the filter also sees the events of other objects, which pass
    // untouched.
    if (!_watched || watched != _watched.data()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::TouchBegin && type != QEvent::TouchUpdate &&
        type != QEvent::TouchEnd && type != QEvent::TouchCancel)
        return false;
    if (startsAPress(type)) {
        const std::optional<QPointF> at = pointOf(event);
        if (!at) return false;
        // The second press of a double click comes as a press and then a double click.
        if (type == QEvent::MouseButtonDblClick) return _refusing;
        _refusing = _refuses(*at);
        _forgetClicks();
        if (_refusing) return true;
        std::vector<QQuickItem*> under;
        itemsAt(_window->contentItem(), *at, under);
        _onTheDim = false;
        for (QQuickItem* item : under) {
            // A list that delays its presses hands this one to its row only as it ends: the row's
            // click tells, whenever it comes.
            if (item->inherits("QQuickAbstractButton")) {
                // The control classes are private to Qt Quick, so they are told apart by name and
                // connected by signal string.
                _clicks.push_back(connect(item, SIGNAL(clicked()), this, SLOT(_acted())));
            } else if (item->inherits("QQuickMouseArea")) {
                _clicks.push_back(connect(item, SIGNAL(clicked(QQuickMouseEvent*)), this, SLOT(_acted())));
            } else if (item->inherits("QQuickOverlay") && onTheDim(item, *at)) {
                _onTheDim = true;
            }
        }
        return false;
    }
    const bool moveOrRelease = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ||
                               type == QEvent::TouchUpdate || type == QEvent::TouchEnd || type == QEvent::TouchCancel;
    if (!moveOrRelease) return false;
    if (_refusing) {
        // The event that ends a refused press is still swallowed below, or the window would get a
        // release without its press.
        if (endsAPress(event)) _refusing = false;
        return true;
    }
    // The dim has no clicked signal to connect to, so the release stands for its click. A
    // cancelled touch is no click and starts no quiet time; the flag it leaves is reset by the
    // next accepted press.
    if (endsAPress(event) && type != QEvent::TouchCancel && std::exchange(_onTheDim, false)) _acted();
    return false;
}

Clock::Duration PressGuard::interval() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool PressGuard::quiet(QObject* target) const {
    if (!target) return false;
    const qint64 now = ticksOf(_clock->monotonicNow());
    if (quietAlone(target, now)) return true;
    // Walks the visual parents, so holding a container quiets the items inside it. A target that
    // is no item is judged by its own property alone.
    for (QQuickItem* up = qobject_cast<QQuickItem*>(target); up; up = up->parentItem()) {
        if (quietAlone(up, now)) return true;
    }
    return false;
}

// A refused press does not prolong the hold: at 400 ms, presses at 0, 300 and 500 ms are taken,
// refused and taken.
bool PressGuard::take(QObject* control) {
    if (!control || quiet(control)) return false;
    hold(control);
    return true;
}

void PressGuard::hold(QObject* target) {
    if (!target) return;
    target->setProperty(kQuietUntil, QVariant::fromValue(ticksOf(_clock->monotonicNow() + interval())));
}

void PressGuard::holdUntilTold(QObject* target) {
    if (!target) return;
    hold(target);
    // A target held again is told once, when its latest hold ends; one that went is forgotten.
    QPointer<PressGuard> self = this;
    // The key is a bare address that may outlast its object; the QPointer stored beside it tells
    // whether the target still exists.
    auto& entry = _told[target];
    entry.first = target;
    entry.second = _clock->singleShot(interval(), [self, target] {
        if (!self) return;
        const auto found = self->_told.find(target);
        if (found == self->_told.end()) return;
        QPointer<QObject> alive = found->second.first;
        // Moved out so the handle lives until this callback returns. The entry is erased before
        // the signal, so a slot that holds the same target again gets a new entry that stays.
        TimerHandle fired = std::move(found->second.second);
        self->_told.erase(found);
        if (alive) emit self->quietEnded(alive);
    });
}

}  // namespace vx::ui
