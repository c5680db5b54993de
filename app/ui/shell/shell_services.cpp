/*
 * Builds one set of shell services and ties it to a QML engine. install() stores the set in a
 * property of the engine, and the singleton factories that addSingleton() registers find it again
 * through of(). The picker table is one per process, while the objects it picks belong to each
 * set.
 */
#include "app/ui/shell/shell_services.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace vx::ui {
namespace detail {

std::map<std::string, std::function<QObject*(ShellServices&)>>& singletonPickers() {
    static std::map<std::string, std::function<QObject*(ShellServices&)>> table;
    return table;
}

}  // namespace detail

ShellServices::ShellServices(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      _navigator(new Navigator(this)),
      _dialogs(new DialogService(this)),
      _snackBars(new SnackBarHost(clock, this)),
      _motion(new MotionSwitch(this)),
      _sound(new SoundCue(this)),
      _presses(new PressGuard(std::move(clock), this)) {}

ShellServices::~ShellServices() = default;

ShellServices* ShellServices::of(QQmlEngine* engine) {
    return engine ? qobject_cast<ShellServices*>(engine->property(kEngineProperty).value<QObject*>()) : nullptr;
}

void ShellServices::install(QQmlEngine& engine) {
    // Stored as QObject*, the type of() asks the property for before it casts.
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
    addSingleton("Navigator", _navigator);
    addSingleton("Dialogs", _dialogs);
    addSingleton("SnackBars", _snackBars);
    addSingleton("Motion", _motion);
    addSingleton("Sound", _sound);
    addSingleton("Presses", _presses);
}

}  // namespace vx::ui
