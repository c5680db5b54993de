// The providers that hand out the settings back end, the store and the typed storage.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/providers/app_messenger_provider.h"
#include "app/settings/storage_providers.h"
#include "app/settings/windows_secure_preferences.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "tests/support/fake_preferences_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

std::shared_ptr<Clock> virtualClock(const ProviderRef&) { return std::make_shared<VirtualClock>(); }

// A container on the virtual clock whose settings live in `memory`.
void useMemoryBackEnd(ProviderContainer& container, std::shared_ptr<test::MemorySettingsBackend> memory) {
    container.overrideWith(clockProvider, virtualClock);
    container.overrideWith(settingsBackendProvider,
                           [memory](const ProviderRef&) -> std::shared_ptr<SettingsBackend> { return memory; });
}

TEST(StorageProviders, OpenTheStoreOnceOverTheProvidedBackEnd) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    memory->entries.emplace("vx.chat_id", std::string("42"));
    ProviderContainer container;
    useMemoryBackEnd(container, memory);
    const auto storage = syncWait(container.future(userStorageProvider));
    EXPECT_EQ(storage->account().chatId(), "42");
    container.invalidate(userStorageProvider);
    const auto again = syncWait(container.future(userStorageProvider));
    EXPECT_NE(again, storage);
    EXPECT_EQ(&again->store(), &storage->store()) << "one store per container";
    EXPECT_EQ(&storage->store(), syncWait(container.future(sharedPrefsProvider)).get());
}

TEST(StorageProviders, TwoContainersNeverShareABackEnd) {
    auto first = std::make_shared<test::MemorySettingsBackend>();
    first->entries.emplace("vx.chat_id", std::string("1"));
    ProviderContainer one;
    useMemoryBackEnd(one, first);
    ProviderContainer two;
    two.overrideWith(clockProvider, virtualClock);
    two.overrideWith(sharedPrefsProvider, [](ProviderRef) {
        auto second = std::make_shared<test::MemorySettingsBackend>();
        second->entries.emplace("vx.chat_id", std::string("2"));
        return SettingsStore::open(second);
    });
    EXPECT_EQ(syncWait(one.future(userStorageProvider))->account().chatId(), "1");
    EXPECT_EQ(syncWait(two.future(userStorageProvider))->account().chatId(), "2") << "an overridden store still serves";
}

TEST(StorageProviders, TheDefaultBackEndIsTheProtectedDocumentOverTheApplicationsMessenger) {
    QStandardPaths::setTestModeEnabled(true);  // the plain file it takes over is a test's own
    engine::Messenger messenger{std::make_shared<engine::QtUiTaskRunner>(),
                                std::make_shared<engine::ThreadTaskRunner>("host-window")};
    test::FakePreferencesHost host{messenger.platformSide()};
    host.setStoredDocument(R"({"vx.chat_id":"77"})");
    {
        ProviderContainer container;
        container.overrideWith(clockProvider, virtualClock);
        container.overrideWith(appMessengerProvider, [&messenger](const ProviderRef&) -> engine::BinaryMessenger* {
            return &messenger.appSide();
        });
        const auto backend = container.read(settingsBackendProvider);
        EXPECT_NE(dynamic_cast<WindowsSecurePreferences*>(backend.get()), nullptr);
        EXPECT_EQ(container.read(settingsBackendProvider), backend) << "one back end per container";
        const auto storage = syncWait(container.future(userStorageProvider));
        EXPECT_EQ(storage->account().chatId(), "77");
        EXPECT_EQ(host.reads(), 1);
    }
    messenger.shutdown();
    QStandardPaths::setTestModeEnabled(false);
}

TEST(StorageProviders, WithoutTheApplicationsMessengerThereIsNoStore) {
    ProviderContainer container;
    container.overrideWith(clockProvider, virtualClock);
    EXPECT_ANY_THROW(syncWait(container.future(sharedPrefsProvider)));
}

}  // namespace
}  // namespace vx
