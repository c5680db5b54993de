#include "app/ui/shell/quick_file_picker.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlError>
#include <QStringList>
#include <QWindow>

#include "app/ui/shell/file_dialog_fit.h"
#include "app/ui/shell/file_dialog_relay.h"
#include "app/ui/shell/navigator.h"
#include "app/ui/shell/pending_answer.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {
namespace {

constexpr int kWindowMargin = 12;
// The toolkit's own dialog behind QtQuick.Dialogs when the system has none, where the toolkit
// loads it from once QtQuick.Dialogs is imported: it imports modules of its own
// (Qt.labs.folderlistmodel among them), and opening a FileDialog without them crashes.
const QUrl kImplementation{QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml")};

// The component's errors as the toolkit prints a failed QML load, then the reason to throw.
[[noreturn]] void unavailable(const QQmlComponent& component, const char* what) {
    QStringList errors;
    for (const QQmlError& error : component.errors()) {
        qWarning().noquote() << error.toString();
        errors << error.toString();
    }
    throw FileDialogUnavailable(std::string(what) + ": " + errors.join(QStringLiteral("; ")).toStdString());
}

// The toolkit's own dialog is drawn inside the window at its own size (600 pixels wide), which
// a narrow window would cut off: kept within the window's edges, it shrinks to fit. It is modal
// as our own dialogs are, so a click beside it reaches nothing beneath.
void fitIntoWindow(QQuickWindow& window) {
    for (QObject* child : window.children()) {
        if (!child->inherits("QQuickFileDialogImpl")) continue;
        child->setProperty("margins", kWindowMargin);
        child->setProperty("modal", true);
        fitFileDialog(*child);
    }
}

// The dialog belongs to the screen on top when it opened: once that screen leaves the window
// (closed, or replaced by the gate for a link), the dialog is cancelled with it.
void withdrawWithScreen(QQmlEngine* engine, QObject* dialog, QObject* relay) {
    ShellServices* shell = ShellServices::of(engine);
    QQuickItem* owner = shell ? shell->navigator().top() : nullptr;
    if (!owner) return;
    QPointer<QObject> shown = dialog;
    const auto withdraw = [shown] {
        if (shown && shown->property("visible").toBool()) QMetaObject::invokeMethod(shown, "reject");
    };
    QObject::connect(&shell->navigator(), &Navigator::screenClosed, relay, [owner, withdraw](QQuickItem* closed) {
        if (closed == owner) withdraw();
    });
    QObject::connect(owner, &QObject::destroyed, relay, withdraw);
}

}  // namespace

QuickFilePicker::QuickFilePicker(QQmlEngine* engine, QQuickWindow* window, QUrl dialog)
    : _engine(engine), _window(window), _source(std::move(dialog)) {}

QuickFilePicker::~QuickFilePicker() { delete _dialog; }

QObject* QuickFilePicker::_dialogFor(const QString& title, const QString& nameFilter) {
    if (!_engine || !_window) throw FileDialogUnavailable("no window to show the file dialog over");
    if (!_dialog) {
        QQmlComponent component(_engine, _source);
        if (!component.isReady()) unavailable(component, "the file dialog cannot be made");
        QQmlComponent implementation(_engine, kImplementation);
        if (!implementation.isReady()) unavailable(implementation, "the toolkit's file dialog cannot be made");
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(_window.data())}});
        if (!made) unavailable(component, "the file dialog cannot be made");
        // The engine's child: it goes with the engine should the picker outlive it.
        made->setParent(_engine);
        _dialog = made;
    }
    _dialog->setProperty("title", title);
    _dialog->setProperty("nameFilters", QStringList{nameFilter});
    return _dialog;
}

QCoro::Task<std::optional<QString>> QuickFilePicker::pickFile(QString title, QString nameFilter) {
    if (_dialog && _dialog->property("visible").toBool()) co_return std::nullopt;
    QObject* dialog = _dialogFor(title, nameFilter);
    PendingAnswer answer;
    QPointer<FileDialogRelay> relay = new FileDialogRelay(answer, dialog);
    QObject::connect(dialog, SIGNAL(finished(QString)), relay, SLOT(finish(QString)));
    // Closed without an answer: after the accepted or rejected signal that may still follow.
    QObject::connect(dialog, SIGNAL(visibleChanged()), relay, SLOT(closed()), Qt::QueuedConnection);
    QMetaObject::invokeMethod(dialog, "open");
    if (!dialog->property("visible").toBool()) {
        delete dialog;
        throw FileDialogUnavailable("the file dialog did not show");
    }
    fitIntoWindow(*_window);
    withdrawWithScreen(_engine, dialog, relay);
    const QVariant file = co_await answer.wait();
    qCDebug(lcNavigation) << "file dialog closed";
    if (relay) relay->deleteLater();
    if (!file.isValid()) co_return std::nullopt;
    co_return QUrl(file.toString()).toLocalFile();
}

}  // namespace vx::ui
