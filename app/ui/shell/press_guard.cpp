#include "app/ui/shell/press_guard.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QStyleHints>
#include <QVariant>

#include <chrono>

namespace vx::ui {
namespace {

// Kept on the object itself, so it goes with it.
constexpr const char* kQuietUntil = "vx.quietUntil";

qint64 ticksOf(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

bool quietAlone(const QObject* object, qint64 now) {
    const QVariant until = object->property(kQuietUntil);
    return until.isValid() && now < until.toLongLong();
}

}  // namespace

PressGuard::PressGuard(std::shared_ptr<Clock> clock, QObject* parent) : QObject(parent), _clock(std::move(clock)) {}

Clock::Duration PressGuard::interval() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool PressGuard::quiet(QObject* target) const {
    if (!target) return false;
    const qint64 now = ticksOf(_clock->monotonicNow());
    if (quietAlone(target, now)) return true;
    for (QQuickItem* up = qobject_cast<QQuickItem*>(target); up; up = up->parentItem()) {
        if (quietAlone(up, now)) return true;
    }
    return false;
}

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
    auto& entry = _told[target];
    entry.first = target;
    entry.second = _clock->singleShot(interval(), [self, target] {
        if (!self) return;
        const auto found = self->_told.find(target);
        if (found == self->_told.end()) return;
        QPointer<QObject> alive = found->second.first;
        TimerHandle fired = std::move(found->second.second);
        self->_told.erase(found);
        if (alive) emit self->quietEnded(alive);
    });
}

}  // namespace vx::ui
