#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/settings/settings_store.h"

namespace vx {

// The backend's entitlement answer as last cached; only forgotten from here.
class EntitlementCache {
public:
    explicit EntitlementCache(std::shared_ptr<SettingsStore> store);

    // The answer and its fetch time, in one write.
    QCoro::Task<> clear();

private:
    std::shared_ptr<SettingsStore> _store;
};

}  // namespace vx
