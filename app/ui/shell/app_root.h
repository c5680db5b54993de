#pragma once

#include <QObject>

#include <functional>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"

namespace vx::ui {

// The application's start: opens the settings store through the installed back end, primes the
// sound switch from it, and then lets the shell show the gate; when the store cannot be opened it
// shows only the start-up error screen, whose button runs the start again. UI thread only.
class AppRoot final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY phaseChanged)
    Q_PROPERTY(bool running READ running NOTIFY phaseChanged)

public:
    enum class Phase { opening, failed, running };
    Q_ENUM(Phase)

    explicit AppRoot(ProviderContainer& container, QObject* parent = nullptr);
    ~AppRoot() override;

    // Runs when the application shell is up (after the first frame) and when it goes.
    void setShellHooks(std::function<void()> started, std::function<void()> stopped);

    // One run of the start; a failure ends in `failed`, never in an exception.
    QCoro::Task<> run();
    Q_INVOKABLE void retry();
    // The window drew its first frame: what waits for it starts now (once).
    Q_INVOKABLE void firstFrameDrawn();

    Phase phase() const { return _phase; }
    bool failed() const { return _phase == Phase::failed; }
    bool running() const { return _phase == Phase::running; }

signals:
    void phaseChanged();

private:
    void _setPhase(Phase phase);

    ProviderContainer& _container;
    Phase _phase = Phase::opening;
    bool _running = false;
    bool _firstFrame = false;
    bool _shellStarted = false;
    std::function<void()> _started;
    std::function<void()> _stopped;
};

}  // namespace vx::ui
