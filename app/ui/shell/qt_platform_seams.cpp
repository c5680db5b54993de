/*
 * Supplies the Qt-backed defaults behind the interfaces the screens use, one provider for each.
 * The link, clipboard and locale classes keep no state and ask Qt at each call.
 */
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>

#include "app/ui/shell/platform_seams.h"
#include "app/ui/shell/quick_file_picker.h"

namespace vx::ui {
namespace {

class DesktopLinkOpener final : public LinkOpener {
public:
    // True says that a handler was launched, not that the page loaded.
    bool open(const QUrl& link) override { return QDesktopServices::openUrl(link); }
};

class SystemClipboard final : public ClipboardAccess {
public:
    void setText(const QString& text) override {
        // Without a clipboard the text is dropped silently, and text() answers an empty string.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }
    QString text() const override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    }
};

class SystemLocale final : public LocaleSource {
public:
    QString languageCode() const override {
        // Only the language counts, the territory is dropped: a system set to de_AT gives "de".
        return QLocale::languageToCode(QLocale::system().language()).toLower();
    }
};

}  // namespace

const Provider<std::shared_ptr<LinkOpener>> linkOpenerProvider{
    [](const ProviderRef&) -> std::shared_ptr<LinkOpener> { return std::make_shared<DesktopLinkOpener>(); }};
const Provider<std::shared_ptr<ClipboardAccess>> clipboardProvider{
    [](const ProviderRef&) -> std::shared_ptr<ClipboardAccess> { return std::make_shared<SystemClipboard>(); }};
// The entry puts the window's own picker in its place; without a window nothing can be picked.
const Provider<std::shared_ptr<FilePicker>> filePickerProvider{[](const ProviderRef&) -> std::shared_ptr<FilePicker> {
    // With neither engine nor window, a pick from this default throws FileDialogUnavailable.
    return std::make_shared<QuickFilePicker>(nullptr, nullptr);
}};
const Provider<std::shared_ptr<LocaleSource>> localeSourceProvider{
    [](const ProviderRef&) -> std::shared_ptr<LocaleSource> { return std::make_shared<SystemLocale>(); }};

}  // namespace vx::ui
