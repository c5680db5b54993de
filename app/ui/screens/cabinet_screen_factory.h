#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QQuickItem>

#include "app/screen_models/personal_cabinet_model.h"
#include "app/ui/screens/shell_screen_host.h"

namespace vx::ui {

// Makes the view model of each personal cabinet screen, owned by the screen's item, so a cabinet
// opened twice never shares a half-finished refresh; reached from QML as the "Cabinets" singleton.
class CabinetScreenFactory final : public QObject {
    Q_OBJECT
public:
    CabinetScreenFactory(std::function<PersonalCabinetServices()> services,
                         std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent = nullptr);

    // The screen's model, already refreshing.
    Q_INVOKABLE QObject* open(QQuickItem* screen);

private:
    std::function<PersonalCabinetServices()> _services;
    std::function<std::shared_ptr<ShellScreenHost>()> _hostFor;
};

}  // namespace vx::ui
