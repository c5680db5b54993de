#pragma once

#include <memory>

#include "app/services/settings/settings_store.h"
#include "app/services/user_storage.h"
#include "app/state/providers/clock_provider.h"
#include "app/state/providers/provider_container.h"

namespace vx {

// The settings store, opened once per process over the back end installed at that moment.
inline const AsyncProvider<std::shared_ptr<SettingsStore>> sharedPrefsProvider{
    [](ProviderRef) -> QCoro::Task<std::shared_ptr<SettingsStore>> { co_return co_await SettingsStore::open(); }};

// A UserStorage over the opened store; computed again whenever a screen has it reload.
inline const AsyncProvider<std::shared_ptr<UserStorage>> userStorageProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<UserStorage>> {
        std::shared_ptr<SettingsStore> store = co_await ref.watchFuture(sharedPrefsProvider);
        co_return std::make_shared<UserStorage>(std::move(store), ref.read(clockProvider));
    }};

}  // namespace vx
