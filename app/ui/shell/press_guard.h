#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

#include <map>
#include <memory>
#include <vector>

#include "app/foundation/time/clock.h"

namespace vx::ui {

// Keeps the second press of a double click from acting on what the first one changed. In the
// window it watches, a click that a control took (a button, a switch, a row, or the dim beside a
// popup) makes the whole window quiet for the system's double-click interval: no press within it
// reaches anything, wherever it lands. An item that was held (it just opened, it moved under the
// pointer) refuses presses for one interval too, as does a control its own key pressed. Time comes
// from the injected clock. Reached from QML as the singleton "Presses". UI thread only.
class PressGuard final : public QObject {
    Q_OBJECT

public:
    explicit PressGuard(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // Every pointer press of `window` passes through this from now on.
    void watch(QQuickWindow* window);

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // A control under the current press took its click (or the dim beside a popup took it).
    void _acted();

private:
    bool _refuses(QPointF at) const;
    void _forgetClicks();

    std::shared_ptr<Clock> _clock;
    // Compared as an object only: the window sends events while it is being destroyed.
    QPointer<QObject> _watched;
    QQuickWindow* _window = nullptr;
    // The window is quiet until then (steady ticks); 0: not since a click.
    qint64 _windowQuietUntil = 0;
    // The clicks of the controls under the latest press, whether it landed on the dim beside a
    // popup, and whether it was refused (its moves and release are then refused too).
    std::vector<QMetaObject::Connection> _clicks;
    bool _onTheDim = false;
    bool _refusing = false;
    std::map<QObject*, std::pair<QPointer<QObject>, TimerHandle>> _told;
};

}  // namespace vx::ui
