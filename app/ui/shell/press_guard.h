#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "app/foundation/time/clock.h"

namespace vx::ui {

// Keeps the second press of a double click from undoing the first. A control that took a press,
// or that was held (its state changed, it just opened), stays quiet for the system's double-click
// interval: a press of it, or of anything standing in it, within that interval is refused. Time
// comes from the injected clock. Reached from QML as the singleton "Presses". UI thread only.
class PressGuard final : public QObject {
    Q_OBJECT

public:
    explicit PressGuard(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // True when the press of `control` counts; the control is then quiet for one interval.
    Q_INVOKABLE bool take(QObject* control);
    // Makes `target` quiet for one interval from now without a press.
    Q_INVOKABLE void hold(QObject* target);
    // As hold(), and announces quietEnded(target) once the interval has passed.
    Q_INVOKABLE void holdUntilTold(QObject* target);
    // Whether `target`, or an item it stands in, is quiet now.
    Q_INVOKABLE bool quiet(QObject* target) const;

    // The system's double-click interval.
    static Clock::Duration interval();

signals:
    void quietEnded(QObject* target);

private:
    std::shared_ptr<Clock> _clock;
    std::map<QObject*, std::pair<QPointer<QObject>, TimerHandle>> _told;
};

}  // namespace vx::ui
