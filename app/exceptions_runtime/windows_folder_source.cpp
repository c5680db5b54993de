#include "app/exceptions_runtime/windows_folder_source.h"

#include <QString>
#include <QtGlobal>

namespace vx {

std::optional<std::string> EnvironmentWindowsFolder::windowsFolder() const {
    const QString folder = qEnvironmentVariable("SystemRoot");
    if (folder.trimmed().isEmpty()) return std::nullopt;
    return folder.toStdString();
}

}  // namespace vx
