#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "app/connection/cues/snack_bar_messenger.h"
#include "app/foundation/time/clock.h"

namespace vx::ui {

// The snack bars of the whole window, one at a time in the order they were asked for: a screen's
// for 4 s, an in-app notice for 3 s, or a persistent one that stays until its action is taken or
// it is dismissed. Timed by the injected clock. UI thread only.
class SnackBarHost final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY currentChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY currentChanged)

public:
    static constexpr std::chrono::milliseconds kScreenDuration{4000};
    static constexpr std::chrono::milliseconds kNoticeDuration{3000};

    struct SnackBar {
        QString text;
        // Zero: stays until acted on or dismissed.
        std::chrono::milliseconds duration = kScreenDuration;
        QString actionLabel;
        std::function<void()> onAction;
        QColor accent = Qt::white;
        QString icon;  // a Material icon name; empty for none
    };

    explicit SnackBarHost(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    void show(SnackBar snackBar);
    Q_INVOKABLE void showText(const QString& text) { show({text, kScreenDuration, {}, {}, Qt::white, {}}); }
    Q_INVOKABLE void showNotice(const QString& text) { show({text, kNoticeDuration, {}, {}, Qt::white, {}}); }
    // Takes the current snack bar's action (then hides it).
    Q_INVOKABLE void act();
    Q_INVOKABLE void dismiss();
    // Drops the one showing and every one waiting.
    void clear();

    bool showing() const { return !_queue.empty(); }
    QString text() const { return _queue.empty() ? QString() : _queue.front().text; }
    QString actionLabel() const { return _queue.empty() ? QString() : _queue.front().actionLabel; }
    QColor accent() const { return _queue.empty() ? QColor(Qt::white) : _queue.front().accent; }
    QString icon() const { return _queue.empty() ? QString() : _queue.front().icon; }

signals:
    void currentChanged();

private:
    void _startCurrent();
    void _next();

    std::shared_ptr<Clock> _clock;
    std::deque<SnackBar> _queue;
    TimerHandle _timer;
};

// The host as the services outside any screen reach it (the in-app notifier's notices), through
// scaffoldMessengerKeyProvider.
class SnackBarHostMessenger final : public SnackBarMessenger {
public:
    explicit SnackBarHostMessenger(SnackBarHost* host) : _host(host) {}
    void clearSnackBars() override;
    void showSnackBar(const SnackBarNotice& notice) override;

private:
    QPointer<SnackBarHost> _host;
};

}  // namespace vx::ui
