#include "app/settings/storage_providers.h"

namespace vx {

const AsyncProvider<std::shared_ptr<SettingsStore>> sharedPrefsProvider{
    [](ProviderRef) -> QCoro::Task<std::shared_ptr<SettingsStore>> { co_return co_await SettingsStore::open(); }};

const AsyncProvider<std::shared_ptr<UserStorage>> userStorageProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<UserStorage>> {
        std::shared_ptr<SettingsStore> store = co_await ref.watchFuture(sharedPrefsProvider);
        co_return std::make_shared<UserStorage>(std::move(store), ref.read(clockProvider));
    }};

}  // namespace vx
