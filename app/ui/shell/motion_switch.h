#pragma once

#include <QObject>

namespace vx::ui {

// Whether endless animations run. Every looping animation binds its `running` to it, so a screen
// test can switch them all off and grab a still, repeatable frame.
class MotionSwitch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit MotionSwitch(QObject* parent = nullptr) : QObject(parent) {}
    bool running() const { return _running; }
    void setRunning(bool running) {
        if (running == _running) return;
        _running = running;
        emit runningChanged();
    }

signals:
    void runningChanged();

private:
    bool _running = true;
};

}  // namespace vx::ui
