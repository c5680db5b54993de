#pragma once

#include <vector>

#include "app/foundation/async/subscription.h"
#include "app/providers/provider_container.h"
#include "app/ui/gate/root_gate.h"

namespace vx::ui {

// Feeds the gate from the providers it watches: the update verdict, the gift, store-pass and
// login-link intents and the settings' state. Once the settings are loaded it keeps the session
// restore alive, which is what starts it. UI thread only; lives as long as the gate shows.
class RootGateWatcher {
public:
    RootGateWatcher(ProviderContainer& container, RootGate& gate);

private:
    void _refresh();

    ProviderContainer& _container;
    RootGate& _gate;
    std::vector<Subscription> _watches;
    Subscription _sessionRestore;
};

}  // namespace vx::ui
