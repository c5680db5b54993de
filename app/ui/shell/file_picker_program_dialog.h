#pragma once

#include <memory>

#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "app/providers/provider_container.h"
#include "app/ui/shell/platform_seams.h"

namespace vx::ui {

// The exceptions screen's program dialog shown through the shell's file picker: one type group,
// written the way the picker's name filters read ("Программа (*.exe)").
class FilePickerProgramDialog final : public ProgramFileDialog {
public:
    explicit FilePickerProgramDialog(std::shared_ptr<FilePicker> picker) : _picker(std::move(picker)) {}

    QCoro::Task<std::optional<std::string>> pickOne(std::string groupLabel, std::string extension) override;

private:
    std::shared_ptr<FilePicker> _picker;
};

// Makes the container's program dialog the one above over its file picker.
void installProgramFileDialog(ProviderContainer& container);

}  // namespace vx::ui
