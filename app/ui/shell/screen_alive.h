#pragma once

#include <QObject>
#include <QPointer>

namespace vx::ui {

// "Is the screen still mounted?" after a wait: taken from the screen's item or view model before
// the wait, asked after it. Copyable; never keeps the screen alive.
class ScreenAlive {
public:
    explicit ScreenAlive(QObject* screen) : _screen(screen) {}
    bool alive() const { return !_screen.isNull(); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<QObject> _screen;
};

}  // namespace vx::ui
