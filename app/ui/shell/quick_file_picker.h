#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "app/ui/shell/platform_seams.h"

namespace vx::ui {

// The toolkit's file dialog, made in the window's own engine and shown over that window. Before
// the dialog is opened its component and the toolkit's implementation behind it must load; when
// either cannot be made, or no window is given, or the dialog does not show, the pick throws
// FileDialogUnavailable and the component's errors are printed as QML warnings. One dialog at a
// time: a pick while it is open answers none. UI thread only.
class QuickFilePicker final : public FilePicker {
public:
    static inline const QUrl kDialog{QStringLiteral("qrc:/Veltrix/shell/FilePickerDialog.qml")};

    // Without an engine and a window every pick is unavailable.
    QuickFilePicker(QQmlEngine* engine, QQuickWindow* window, QUrl dialog = kDialog);
    ~QuickFilePicker() override;

    QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) override;

private:
    QObject* _dialogFor(const QString& title, const QString& nameFilter);

    QPointer<QQmlEngine> _engine;
    QPointer<QQuickWindow> _window;
    QUrl _source;
    QPointer<QObject> _dialog;
};

}  // namespace vx::ui
