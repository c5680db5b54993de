/*
 * Stacks the settings in three layers, each provider asking for the one beneath it: the protected
 * back end, the store opened over it, and the typed storage over the store. The first is built at
 * once; the other two are tasks, since opening the store has to be awaited. The clock comes from
 * its provider both times, so one override reaches the plain file back end and the storage alike.
 */
#include "app/settings/storage_providers.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/state_error.h"
#include "app/providers/app_messenger_provider.h"
#include "app/providers/clock_provider.h"
#include "app/settings/plain_file_settings_backend.h"
#include "app/settings/windows_secure_preferences.h"

namespace vx {

const Provider<std::shared_ptr<SettingsBackend>> settingsBackendProvider{
    [](const ProviderRef& ref) -> std::shared_ptr<SettingsBackend> {
        engine::BinaryMessenger* messenger = ref.read(appMessengerProvider);
        if (!messenger) throw StateError("the protected settings need the application's messenger");
        // The plain file back end is not used side by side with the protected one: it is handed
        // over as its previous back end, to seed a first document and then be emptied.
        auto plain = std::make_shared<PlainFileSettingsBackend>(PlainFileSettingsBackend::defaultFile(),
                                                                ref.read(clockProvider));
        return std::make_shared<WindowsSecurePreferences>(std::move(plain), *messenger);
    }};

const AsyncProvider<std::shared_ptr<SettingsStore>> sharedPrefsProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<SettingsStore>> {
        std::shared_ptr<SettingsBackend> backend = ref.read(settingsBackendProvider);
        co_return co_await SettingsStore::open(std::move(backend));
    }};

const AsyncProvider<std::shared_ptr<UserStorage>> userStorageProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<UserStorage>> {
        std::shared_ptr<SettingsStore> store = co_await ref.watchFuture(sharedPrefsProvider);
        auto storage = std::make_shared<UserStorage>(std::move(store), ref.read(clockProvider));
        // Nothing waits on it: reads already ignore what it removes.
        spawn(storage->purgeStaleRecords(), "the purge of stale records");
        co_return storage;
    }};

}  // namespace vx
