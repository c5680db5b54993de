#pragma once
// What the screens ask of the system, each behind an interface so a test can stand in for it.

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/exceptions_runtime/file_dialog_unavailable.h"
#include "app/providers/provider.h"

namespace vx::ui {

// Opens a web page or app link with the system's default handler; false when none took it.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool open(const QUrl& link) = 0;
};

// The system clipboard, plain text only.
class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// Asks the user for one existing file; none when the dialog was cancelled. Throws
// FileDialogUnavailable when no dialog can be shown.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) = 0;
};

// The system's language, as a lower-case ISO 639 code ("ru", "en").
class LocaleSource {
public:
    virtual ~LocaleSource() = default;
    virtual QString languageCode() const = 0;
};

extern const Provider<std::shared_ptr<LinkOpener>> linkOpenerProvider;
extern const Provider<std::shared_ptr<ClipboardAccess>> clipboardProvider;
extern const Provider<std::shared_ptr<FilePicker>> filePickerProvider;
extern const Provider<std::shared_ptr<LocaleSource>> localeSourceProvider;

}  // namespace vx::ui
