// The providers that hand out the settings store and the typed storage.
#include <gtest/gtest.h>

#include "app/settings/storage_providers.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

TEST(StorageProviders, OpenTheStoreOnceOverTheInstalledBackEnd) {
    const auto before = SettingsStore::installedBackend();
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    memory->entries.emplace("vx.chat_id", std::string("42"));
    SettingsStore::installBackend(memory);
    {
        ProviderContainer container;
        container.overrideWith(clockProvider, [](const ProviderRef&) -> std::shared_ptr<Clock> {
            return std::make_shared<VirtualClock>();
        });
        const auto storage = syncWait(container.future(userStorageProvider));
        EXPECT_EQ(storage->chatId(), "42");
        container.invalidate(userStorageProvider);
        const auto again = syncWait(container.future(userStorageProvider));
        EXPECT_NE(again, storage);
        EXPECT_EQ(&again->store(), &storage->store()) << "one store per process";
    }
    SettingsStore::installBackend(before);
}

}  // namespace
}  // namespace vx
