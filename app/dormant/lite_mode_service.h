#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/dormant/oem_helper.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"

namespace vx {

// Whether the subscription-based path uses lite mode: the stored choice, or on `automatic` the
// device's own summary (never lite on this platform).
class LiteModeService {
public:
    LiteModeService(std::shared_ptr<UserStorage> storage, std::shared_ptr<OemHelper> oem)
        : _storage(std::move(storage)), _oem(std::move(oem)) {}

    QCoro::Task<bool> effective() const;

private:
    QCoro::Task<bool> _autoDetect() const;

    std::shared_ptr<UserStorage> _storage;
    std::shared_ptr<OemHelper> _oem;
};

extern const AsyncProvider<std::shared_ptr<LiteModeService>> liteModeServiceProvider;

}  // namespace vx
