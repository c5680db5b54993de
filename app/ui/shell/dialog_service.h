#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/ui/shell/pending_answer.h"

namespace vx::ui {

// What a confirmation shows: the cancelling button answers false, the confirming one true.
struct ConfirmLook {
    QString title;
    QString text;
    QString cancelLabel = QStringLiteral("ОТМЕНА");
    QString confirmLabel;
    QString icon;                // an icon's name beside the title; none when empty
    bool confirmFilled = false;  // the confirming button filled, not a text button
};

// Modal dialogs, one at a time, each answering a value. The shell's dialog host shows `current`
// with `properties`; its buttons call answer(), and closing it any other way (a tap outside, the
// Escape key) answers false. Later requests wait their turn. UI thread only.
class DialogService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantMap properties READ properties NOTIFY currentChanged)

public:
    static inline const QUrl kConfirmDialog{QStringLiteral("qrc:/Veltrix/shell/ConfirmDialog.qml")};

    explicit DialogService(QObject* parent = nullptr);
    ~DialogService() override;

    // `withdrawn` takes the dialog back (shown or waiting) when cancelled; it answers false.
    QCoro::Task<QVariant> show(QUrl dialog, QVariantMap properties, CancellationToken withdrawn = {});
    QCoro::Task<bool> confirm(ConfirmLook look, CancellationToken withdrawn = {});

    Q_INVOKABLE void answer(const QVariant& value);
    Q_INVOKABLE void dismiss() { answer(false); }

    QUrl current() const;
    QVariantMap properties() const;

signals:
    void currentChanged();

private:
    struct Request {
        QUrl dialog;
        QVariantMap properties;
        PendingAnswer answer;
    };
    void _withdraw(const Request* request);

    std::deque<std::unique_ptr<Request>> _queue;
};

}  // namespace vx::ui
