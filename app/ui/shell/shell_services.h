#pragma once

#include <QObject>

#include <QJSEngine>
#include <QQmlEngine>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/foundation/time/clock.h"
#include "app/ui/shell/dialog_service.h"
#include "app/ui/shell/motion_switch.h"
#include "app/ui/shell/navigator.h"
#include "app/ui/shell/press_guard.h"
#include "app/ui/shell/snack_bar_host.h"

namespace vx::ui {

class ShellServices;

namespace detail {
// Singleton types are registered once per process; each engine's instance is looked up on the
// engine itself, so several engines (tests) each see their own services.
std::map<std::string, std::function<QObject*(ShellServices&)>>& singletonPickers();
}  // namespace detail

// The button-tap sound as the controls reach it; the entry connects it to the sound player.
class SoundCue final : public QObject {
    Q_OBJECT
public:
    explicit SoundCue(QObject* parent = nullptr) : QObject(parent) {}
    void setButtonTap(std::function<void()> play) { _buttonTap = std::move(play); }
    Q_INVOKABLE void playButtonTap() {
        if (_buttonTap) _buttonTap();
    }

private:
    std::function<void()> _buttonTap;
};

// What the screens stand on, one set per QML engine: navigator, dialogs, snack bars, the motion
// switch, the sound cue and the press guard, reached from QML as the singletons of "Veltrix.Shell"
// (Navigator, Dialogs, SnackBars, Motion, Sound, Presses). UI thread only.
class ShellServices final : public QObject {
    Q_OBJECT
public:
    explicit ShellServices(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~ShellServices() override;

    // Makes this set the one `engine`'s QML sees. Call before loading any screen; the services
    // must outlive the engine's objects.
    void install(QQmlEngine& engine);
    static ShellServices* of(QQmlEngine* engine);

    Navigator& navigator() { return *_navigator; }
    DialogService& dialogs() { return *_dialogs; }
    SnackBarHost& snackBars() { return *_snackBars; }
    MotionSwitch& motion() { return *_motion; }
    SoundCue& sound() { return *_sound; }
    PressGuard& presses() { return *_presses; }

    // Adds a singleton of "Veltrix.Shell" for this set (the gate's model, a screen's view model).
    // The object must outlive the engine's objects.
    template <typename T>
    void addSingleton(const char* name, T* object) {
        const std::string key = std::string("vx.singleton.") + name;
        setProperty(key.c_str(), QVariant::fromValue<QObject*>(object));
        auto& table = detail::singletonPickers();
        if (table.count(name) != 0) return;
        const auto entry = table.emplace(name, [key](ShellServices& services) -> QObject* {
            return services.property(key.c_str()).template value<QObject*>();
        }).first;
        const std::string type = name;
        qmlRegisterSingletonType<T>(kUri, 1, 0, entry->first.c_str(), [type](QQmlEngine* engine, QJSEngine*) -> T* {
            ShellServices* services = ShellServices::of(engine);
            T* found = services ? qobject_cast<T*>(detail::singletonPickers().at(type)(*services)) : nullptr;
            if (found) QJSEngine::setObjectOwnership(found, QJSEngine::CppOwnership);
            return found;
        });
    }

    static constexpr const char* kUri = "Veltrix.Shell";
    static constexpr const char* kEngineProperty = "vx.shellServices";

private:
    Navigator* _navigator;
    DialogService* _dialogs;
    SnackBarHost* _snackBars;
    MotionSwitch* _motion;
    SoundCue* _sound;
    PressGuard* _presses;
};

}  // namespace vx::ui
