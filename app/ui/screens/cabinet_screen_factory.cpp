/*
 * Builds one model per cabinet screen, with fresh services and a host of its own, and starts it
 * before handing it to QML.
 */
#include "app/ui/screens/cabinet_screen_factory.h"

namespace vx::ui {

CabinetScreenFactory::CabinetScreenFactory(std::function<PersonalCabinetServices()> services,
                                           std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent)
    : QObject(parent), _services(std::move(services)), _hostFor(std::move(hostFor)) {}

QObject* CabinetScreenFactory::open(QQuickItem* screen) {
    if (!screen) return nullptr;
    const std::shared_ptr<ShellScreenHost> host = _hostFor();
    // Bound before start, so that a dialog the model opens straight away already ends with this
    // screen.
    host->setSelf(screen);
    auto* model = new PersonalCabinetModel(_services(), host, screen);
    model->start();
    return model;
}

}  // namespace vx::ui
