#include "app/ui/shell/dialog_service.h"

#include <QPointer>

namespace vx::ui {

DialogService::DialogService(QObject* parent) : QObject(parent) {}

DialogService::~DialogService() {
    for (auto& request : _queue) request->answer.settle(false);
}

QCoro::Task<QVariant> DialogService::show(QUrl dialog, QVariantMap properties, CancellationToken withdrawn) {
    auto request = std::make_unique<Request>();
    request->dialog = std::move(dialog);
    request->properties = std::move(properties);
    const PendingAnswer answer = request->answer;
    const Request* const shown = request.get();
    _queue.push_back(std::move(request));
    if (_queue.size() == 1) emit currentChanged();
    QPointer<DialogService> self = this;
    const Subscription withdrawal = withdrawn.onCancel([self, shown] {
        if (self) self->_withdraw(shown);
    });
    co_return co_await answer.wait();
}

QCoro::Task<bool> DialogService::confirm(ConfirmLook look, CancellationToken withdrawn) {
    const QVariant value = co_await show(kConfirmDialog,
                                         {{QStringLiteral("title"), look.title},
                                          {QStringLiteral("text"), look.text},
                                          {QStringLiteral("cancelLabel"), look.cancelLabel},
                                          {QStringLiteral("confirmLabel"), look.confirmLabel},
                                          {QStringLiteral("icon"), look.icon},
                                          {QStringLiteral("confirmFilled"), look.confirmFilled}},
                                         std::move(withdrawn));
    co_return value.typeId() == QMetaType::Bool && value.toBool();
}

void DialogService::_withdraw(const Request* request) {
    for (auto it = _queue.begin(); it != _queue.end(); ++it) {
        if (it->get() != request) continue;
        if (it == _queue.begin()) {
            answer(false);
            return;
        }
        std::unique_ptr<Request> waiting = std::move(*it);
        _queue.erase(it);
        waiting->answer.settle(false);
        return;
    }
}

void DialogService::answer(const QVariant& value) {
    if (_queue.empty()) return;
    auto request = std::move(_queue.front());
    _queue.pop_front();
    emit currentChanged();
    request->answer.settle(value);
}

QUrl DialogService::current() const { return _queue.empty() ? QUrl() : _queue.front()->dialog; }

QVariantMap DialogService::properties() const { return _queue.empty() ? QVariantMap() : _queue.front()->properties; }

}  // namespace vx::ui
