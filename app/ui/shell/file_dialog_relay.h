#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include "app/ui/shell/pending_answer.h"

namespace vx::ui {

// Carries a QML file dialog's end to the coroutine waiting for it: the chosen file's URL, or an
// empty text when the dialog was cancelled; a dialog (its parent) closed without either answers
// nothing.
class FileDialogRelay final : public QObject {
    Q_OBJECT
public:
    explicit FileDialogRelay(PendingAnswer answer, QObject* parent = nullptr) : QObject(parent), _answer(std::move(answer)) {}
    ~FileDialogRelay() override { _answer.settle(QVariant()); }

public slots:
    void finish(const QString& file) { _answer.settle(file.isEmpty() ? QVariant() : QVariant(file)); }
    void closed() {
        if (parent() && !parent()->property("visible").toBool()) _answer.settle(QVariant());
    }

private:
    PendingAnswer _answer;
};

}  // namespace vx::ui
