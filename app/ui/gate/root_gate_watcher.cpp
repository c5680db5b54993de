/*
 * Folds five providers into one set of inputs for the gate. A change in any of them reads all five
 * again, so the gate is handed a complete set and no callback has to know what the others last
 * said.
 */
#include "app/ui/gate/root_gate_watcher.h"

#include "app/account/update_status.h"
#include "app/connection/state/startup_state.h"
#include "app/deep_links/deep_link_intents.h"
#include "app/settings/storage_providers.h"

namespace vx::ui {

RootGateWatcher::RootGateWatcher(ProviderContainer& container, RootGate& gate) : _container(container), _gate(gate) {
    _watches.push_back(_container.listen(updateStatusProvider, [this](const auto&) { _refresh(); }));
    _watches.push_back(_container.listen(giftVpnIntentProvider, [this](const auto&) { _refresh(); }));
    _watches.push_back(_container.listen(storePassIntentProvider, [this](const auto&) { _refresh(); }));
    _watches.push_back(_container.listen(loginLinkIntentProvider, [this](const auto&) { _refresh(); }));
    _watches.push_back(_container.listen(userStorageProvider, [this](const auto&) { _refresh(); }));
    // The first inputs come from this call, not from a change, so the gate has made its choice by
    // the time the constructor ends.
    _refresh();
}

void RootGateWatcher::_refresh() {
    RootGateInputs inputs;
    inputs.updateRequired = _container.read(updateStatusProvider).severity == UpdateSeverity::updateRequired;
    inputs.giftIntent = _container.read(giftVpnIntentProvider).has_value();
    inputs.storePassIntent = _container.read(storePassIntentProvider).has_value();
    if (const auto login = _container.read(loginLinkIntentProvider)) inputs.loginLinkCode = login->code;
    const auto storage = _container.read(userStorageProvider);
    // The error is tested first: a failed load counts as failed whatever else the value reports,
    // and so leads to home instead of holding the splash.
    if (storage.hasError()) {
        inputs.storage = StorageState::failed;
    } else if (storage.isLoading() || !storage.hasValue()) {
        inputs.storage = StorageState::loading;
    } else {
        inputs.storage = StorageState::loaded;
    }
    // Subscribes only while no subscription is active, so repeated refreshes do not stack them.
    // The callback is empty because holding the subscription is the point; its value is not used
    // here.
    if (inputs.storage == StorageState::loaded && !_sessionRestore.active()) {
        _sessionRestore = _container.listen(sessionRestoreProvider, [](const auto&) {});
    }
    _gate.setInputs(inputs);
}

}  // namespace vx::ui
