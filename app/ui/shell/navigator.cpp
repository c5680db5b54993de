#include "app/ui/shell/navigator.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx::ui {
namespace {
constexpr std::string_view kTag = vx::log_tags::kScreensV1;
}

Navigator::Navigator(QObject* parent) : QObject(parent) {}

Navigator::~Navigator() {
    // Nobody may stay suspended behind a screen that can no longer be popped.
    for (auto& entry : _entries) entry->answer.settle(QVariant());
}

void Navigator::attach(QQuickItem* stackHost) { _host = stackHost; }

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
    if (entry->item) emit screenClosed(entry->item);
    entry->answer.settle(value);
    return true;
}

}  // namespace vx::ui
