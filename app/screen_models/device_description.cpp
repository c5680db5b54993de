/*
 * Fills the screens' description of this computer from three QSysInfo queries, asked anew on each
 * call and converted to UTF-8.
 */
#include "app/screen_models/device_description.h"

#include <QString>
#include <QSysInfo>

namespace vx {

DeviceDescription DeviceDescription::thisComputer() {
    return {.name = QSysInfo::machineHostName().toStdString(),
            .system = QSysInfo::prettyProductName().toStdString(),
            .architecture = QSysInfo::currentCpuArchitecture().toStdString()};
}

}  // namespace vx
