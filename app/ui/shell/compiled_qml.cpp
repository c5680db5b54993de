#include "app/ui/shell/compiled_qml.h"

#include <QByteArray>
#include <QString>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vx::ui {

void KeepCompiledQmlOffDisk() {
#ifdef _WIN32
    // Below the program's own file: no folder can be made there.
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    const QString below = QString::fromWCharArray(self, static_cast<int>(length)) + QStringLiteral("\\qmlcache");
    qputenv("QML_DISK_CACHE_PATH", below.toLocal8Bit());
#else
    qputenv("QML_DISK_CACHE_PATH", "/dev/null/qmlcache");
#endif
    qunsetenv("QML_FORCE_DISK_CACHE");
    qunsetenv("QML_DISABLE_DISK_CACHE");
}

}  // namespace vx::ui
