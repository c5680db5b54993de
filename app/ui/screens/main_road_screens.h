#pragma once

#include <memory>
#include <vector>

#include "app/foundation/async/subscription.h"
#include "app/providers/provider_container.h"
#include "app/screen_models/home_status_view_model.h"
#include "app/screen_models/home_view_model.h"
#include "app/screen_models/server_picker_view_model.h"
#include "app/ui/screens/cabinet_screen_factory.h"
#include "app/ui/screens/link_confirmations.h"
#include "app/ui/screens/login_screen_factory.h"
#include "app/ui/gate/root_gate.h"
#include "app/ui/screens/shell_screen_host.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {

// The view models of the main road over the process's providers, offered to QML as the
// singletons "Home", "ServerPicker", "HomeStatus", "LoginScreens" and "Cabinets", and what links
// meet on screen. Made once the shell's services are installed, before the link service changes
// anything; lives as long as the QML engine. The home screen's flows (and its
// survival watchdog) live while `gate` shows home: another first screen ends them. UI thread only.
class MainRoadScreens {
public:
    MainRoadScreens(ProviderContainer& container, ShellServices& shell, RootGate& gate);
    ~MainRoadScreens();

private:
    void _followGate(RootScreen screen);

    ProviderContainer* _container;
    std::shared_ptr<ShellScreenHost> _host;
    QMetaObject::Connection _gateWatch;
    bool _homeShown = true;
    CancellationSource _homeAlive;
    std::unique_ptr<HomeViewModel> _home;
    std::unique_ptr<ServerPickerViewModel> _picker;
    std::unique_ptr<HomeStatusViewModel> _status;
    std::unique_ptr<LoginScreenFactory> _logins;
    std::unique_ptr<CabinetScreenFactory> _cabinets;
    std::unique_ptr<LinkConfirmations> _linkConfirmations;
};

}  // namespace vx::ui
