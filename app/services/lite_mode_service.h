#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/services/oem_helper.h"
#include "app/services/storage_providers.h"
#include "app/services/user_storage.h"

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

inline const AsyncProvider<std::shared_ptr<LiteModeService>> liteModeServiceProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<LiteModeService>> {
        std::shared_ptr<SettingsStore> store = co_await ref.watchFuture(sharedPrefsProvider);
        auto storage = std::make_shared<UserStorage>(std::move(store), ref.read(clockProvider));
        co_return std::make_shared<LiteModeService>(std::move(storage), OemHelper::instance());
    }};

}  // namespace vx
