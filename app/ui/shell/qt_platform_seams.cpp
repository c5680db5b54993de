#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/ui/shell/file_dialog_relay.h"
#include "app/ui/shell/pending_answer.h"
#include "app/ui/shell/platform_seams.h"

namespace vx::ui {
namespace {

class DesktopLinkOpener final : public LinkOpener {
public:
    bool open(const QUrl& link) override { return QDesktopServices::openUrl(link); }
};

class SystemClipboard final : public ClipboardAccess {
public:
    void setText(const QString& text) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }
    QString text() const override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    }
};

// The toolkit's own file dialog, made in an engine of its own so that no screen has to host it.
class QuickFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) override {
        if (!_engine) _engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(_engine.get());
        component.setData("import QtQuick.Dialogs\n"
                          "FileDialog {\n"
                          "  signal finished(string file)\n"
                          "  fileMode: FileDialog.OpenFile\n"
                          "  onAccepted: finished(selectedFile.toString())\n"
                          "  onRejected: finished(\"\")\n"
                          "}\n",
                          QUrl());
        QObject* dialog = component.create();
        if (!dialog) {
            vx::logLine(vx::log_tags::kScreensV1, "file dialog unavailable: " + component.errorString().toStdString());
            co_return std::nullopt;
        }
        dialog->setProperty("title", title);
        dialog->setProperty("nameFilters", QStringList{nameFilter});
        PendingAnswer answer;
        // The relay is the dialog's child: a dialog that goes away unanswered answers "nothing".
        auto* relay = new FileDialogRelay(answer, dialog);
        QObject::connect(dialog, SIGNAL(finished(QString)), relay, SLOT(finish(QString)));
        QMetaObject::invokeMethod(dialog, "open");
        QPointer<QObject> open = dialog;
        const QVariant file = co_await answer.wait();
        if (open) open->deleteLater();
        if (!file.isValid()) co_return std::nullopt;
        co_return QUrl(file.toString()).toLocalFile();
    }

private:
    std::unique_ptr<QQmlEngine> _engine;
};

class SystemLocale final : public LocaleSource {
public:
    QString languageCode() const override {
        return QLocale::languageToCode(QLocale::system().language()).toLower();
    }
};

}  // namespace

const Provider<std::shared_ptr<LinkOpener>> linkOpenerProvider{
    [](const ProviderRef&) -> std::shared_ptr<LinkOpener> { return std::make_shared<DesktopLinkOpener>(); }};
const Provider<std::shared_ptr<ClipboardAccess>> clipboardProvider{
    [](const ProviderRef&) -> std::shared_ptr<ClipboardAccess> { return std::make_shared<SystemClipboard>(); }};
const Provider<std::shared_ptr<FilePicker>> filePickerProvider{
    [](const ProviderRef&) -> std::shared_ptr<FilePicker> { return std::make_shared<QuickFilePicker>(); }};
const Provider<std::shared_ptr<LocaleSource>> localeSourceProvider{
    [](const ProviderRef&) -> std::shared_ptr<LocaleSource> { return std::make_shared<SystemLocale>(); }};

}  // namespace vx::ui
