/*
 * Keeps the snack bars in a queue whose front is the one showing. show() starts a bar only when
 * the queue was empty; timeout, action and dismissal go through _next(), which pops the front and
 * starts the following one. QML rereads the front on currentChanged.
 */
#include "app/ui/shell/snack_bar_host.h"

#include <QPointer>

namespace vx::ui {

SnackBarHost::SnackBarHost(std::shared_ptr<Clock> clock, QObject* parent) : QObject(parent), _clock(std::move(clock)) {}

void SnackBarHost::show(SnackBar snackBar) {
    _queue.push_back(std::move(snackBar));
    if (_queue.size() == 1) {
        _startCurrent();
        emit currentChanged();
    }
}

void SnackBarHost::_startCurrent() {
    // Cleared before the early return, so a persistent bar holds no timer of the bar before it.
    _timer = {};
    if (_queue.empty() || _queue.front().duration.count() <= 0) return;
    QPointer<SnackBarHost> self = this;
    _timer = _clock->singleShot(_queue.front().duration, [self] {
        if (self) self->_next();
    });
}

void SnackBarHost::_next() {
    if (_queue.empty()) return;
    _queue.pop_front();
    _startCurrent();
    emit currentChanged();
}

void SnackBarHost::act() {
    if (_queue.empty()) return;
    // Taken out before _next() pops its owner, and run last, so an action that calls show() meets
    // a queue already moved on.
    auto action = std::move(_queue.front().onAction);
    _next();
    if (action) action();
}

void SnackBarHost::dismiss() { _next(); }

void SnackBarHost::clear() {
    if (_queue.empty()) return;
    _queue.clear();
    _timer = {};
    emit currentChanged();
}

void SnackBarHostMessenger::clearSnackBars() {
    if (_host) _host->clear();
}

void SnackBarHostMessenger::showSnackBar(const SnackBarNotice& notice) {
    if (!_host) return;
    // Indexed by the numeric value of notice.icon, so the order must follow that enum.
    static const char* const kIcons[] = {"bolt", "power_settings_new", "notifications_active"};
    SnackBarHost::SnackBar bar;
    bar.text = QString::fromStdString(notice.text);
    bar.duration = notice.duration;
    bar.accent = QColor::fromRgb(notice.accentRgb);
    bar.icon = QString::fromLatin1(kIcons[static_cast<int>(notice.icon)]);
    _host->show(std::move(bar));
}

}  // namespace vx::ui
