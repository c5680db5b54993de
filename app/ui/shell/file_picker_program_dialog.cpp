#include "app/ui/shell/file_picker_program_dialog.h"

namespace vx::ui {

QCoro::Task<std::optional<std::string>> FilePickerProgramDialog::pickOne(std::string groupLabel, std::string extension) {
    const std::shared_ptr<FilePicker> picker = _picker;
    const QString filter = QString::fromStdString(groupLabel) + QStringLiteral(" (*.") +
                           QString::fromStdString(extension) + QLatin1Char(')');
    // No title of our own: the system dialog's usual "Open" heading.
    const std::optional<QString> chosen = co_await picker->pickFile(QString(), filter);
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    co_return chosen->toStdString();
}

void installProgramFileDialog(ProviderContainer& container) {
    container.overrideWith(programFileDialogProvider, [](const ProviderRef& ref) -> std::shared_ptr<ProgramFileDialog> {
        return std::make_shared<FilePickerProgramDialog>(ref.read(filePickerProvider));
    });
}

}  // namespace vx::ui
